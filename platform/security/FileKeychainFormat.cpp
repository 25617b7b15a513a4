/*
 * Turns a list of keychain items into a sealed file and back. seal writes each item as
 * length-prefixed fields into a plaintext buffer that is wiped when it goes out of scope, then
 * encrypt draws a fresh nonce and runs AES-256-GCM with the magic as authenticated data, producing
 * magic, nonce, ciphertext and tag. unseal checks the key length and the minimum size, accepts
 * either magic, decrypts, and decodes with or without the extra attributes depending on the magic.
 * Any failure gives nullopt, never a partial list.
 */
#include "platform/security/FileKeychainFormat.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace FileKeychainFormat {
namespace {

// Each magic is magicSize (4) bytes long, so the magic can be read as a fixed-width prefix.
constexpr std::string_view magicV1 = "PKC1";
constexpr std::string_view magicV2 = "PKC2";
constexpr std::size_t magicSize = 4;
constexpr std::size_t nonceSize = 12;
constexpr std::size_t tagSize = 16;
// The size word written for an absent optional field. A present empty field is written with size
// 0, so absent and empty stay distinct.
constexpr std::uint32_t absentField = 0xFFFFFFFF;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// OpenSSL takes unsigned char pointers; these casts let std::string buffers be passed directly.
const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
unsigned char* bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

// Plaintext that is wiped when it goes out of scope.
struct SecretText {
    std::string text;
    // OPENSSL_cleanse is used because the compiler does not drop it as a dead store, so the
    // plaintext really is overwritten before the memory is freed.
    ~SecretText() { OPENSSL_cleanse(text.data(), text.size()); }
};

// --- Item layout --------------------------------------------------------------

void appendSize(std::string& out, std::uint32_t size) {
    // Big-endian, most significant byte first: 300 is written as 00 00 01 2C.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xFF);
}

void appendField(std::string& out, const std::string& field) {
    appendSize(out, static_cast<std::uint32_t>(field.size()));
    out += field;
}

void appendOptionalField(std::string& out, const std::optional<std::string>& field) {
    if (field) appendField(out, *field);
    else appendSize(out, absentField);
}

// Reads fields one after another from a moving offset. Each read checks the remaining bytes before
// it consumes them and returns false on truncation. It holds a reference, so the input must
// outlive the reader.
class FieldReader {
public:
    explicit FieldReader(const std::string& in) : in_(in) {}
    bool atEnd() const { return offset_ == in_.size(); }

    bool field(std::string& out) {
        std::optional<std::string> value;
        // A required field must not carry the absent marker; treating that as a failure rejects
        // such files as undecodable.
        if (!optionalField(value) || !value) return false;
        out = std::move(*value);
        return true;
    }
    bool optionalField(std::optional<std::string>& out) {
        std::uint32_t size = 0;
        if (!fixed(4, size)) return false;
        if (size == absentField) {
            out.reset();
            return true;
        }
        // offset_ never passes in_.size(), so this subtraction cannot wrap. A declared size larger
        // than what remains means a truncated or corrupt file.
        if (in_.size() - offset_ < size) return false;
        out = in_.substr(offset_, size);
        offset_ += size;
        return true;
    }
    bool byte(std::uint8_t& out) {
        std::uint32_t value = 0;
        if (!fixed(1, value)) return false;
        out = static_cast<std::uint8_t>(value);
        return true;
    }

private:
    // Reads width bytes as a big-endian number; width is 1 or 4 here.
    bool fixed(std::size_t width, std::uint32_t& out) {
        if (in_.size() - offset_ < width) return false;
        out = 0;
        for (std::size_t i = 0; i < width; ++i) out = (out << 8) | static_cast<unsigned char>(in_[offset_ + i]);
        offset_ += width;
        return true;
    }

    const std::string& in_;
    std::size_t offset_ = 0;
};

// Appends to out without clearing it. The field order here must match decodeItem's read order
// exactly.
void encodeItems(const std::vector<KeychainItem>& items, std::string& out) {
    for (const auto& item : items) {
        const auto& attributes = item.attributes;
        appendField(out, attributes.service);
        appendField(out, attributes.account);
        appendField(out, item.data);
        appendOptionalField(out, attributes.generic);
        appendOptionalField(out, attributes.accessGroup);
        out += static_cast<char>(attributes.synchronizable ? 1 : 0);
        // The enum's numeric value is stored, so renumbering KeychainAccessibility would change
        // how existing files decode.
        out += static_cast<char>(static_cast<std::uint8_t>(attributes.accessible));
    }
}

bool decodeItem(FieldReader& reader, bool withAttributes, KeychainItem& item) {
    auto& attributes = item.attributes;
    if (!reader.field(attributes.service) || !reader.field(attributes.account) || !reader.field(item.data))
        return false;
    // The item was default-constructed, so a first-layout item has no generic attribute and no
    // access group, is not synchronizable, and is whenUnlocked.
    if (!withAttributes) return true;  // an item of the first layout: no further attributes
    std::uint8_t synchronizable = 0, accessible = 0;
    // The accessible byte is accepted only up to the highest enumerator (4). This relies on the
    // enumerators running contiguously from 0; a synchronizable byte other than 0 or 1 is also
    // rejected.
    if (!reader.optionalField(attributes.generic) || !reader.optionalField(attributes.accessGroup) ||
        !reader.byte(synchronizable) || !reader.byte(accessible) || synchronizable > 1 ||
        accessible > static_cast<std::uint8_t>(KeychainAccessibility::whenPasscodeSetThisDeviceOnly))
        return false;
    attributes.synchronizable = synchronizable == 1;
    attributes.accessible = static_cast<KeychainAccessibility>(accessible);
    return true;
}

// Reads items until the input is exactly used up. A trailing partial item fails the whole decode,
// and empty plaintext yields an empty list.
std::optional<std::vector<KeychainItem>> decodeItems(const std::string& plain, bool withAttributes) {
    std::vector<KeychainItem> items;
    FieldReader reader(plain);
    while (!reader.atEnd()) {
        KeychainItem item;
        if (!decodeItem(reader, withAttributes, item)) return std::nullopt;
        items.push_back(std::move(item));
    }
    return items;
}

// --- Encryption ---------------------------------------------------------------

std::optional<std::string> encrypt(const std::string& key, std::string_view magic, const std::string& plaintext) {
    // A new random nonce is drawn on every seal, because GCM must never reuse a nonce under the
    // same key.
    std::string nonce(nonceSize, '\0');
    if (RAND_bytes(bytes(nonce), static_cast<int>(nonce.size())) != 1) return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // GCM is a stream mode, so the ciphertext is exactly as long as the plaintext and Final writes
    // no further bytes.
    std::string ciphertext(plaintext.size(), '\0');
    std::string tag(tagSize, '\0');
    int length = 0;
    // The first Update has no output buffer, so it feeds the magic as authenticated data. Altering
    // the magic, for example PKC1 to PKC2, then fails the tag check.
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes(magic), static_cast<int>(magic.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), bytes(ciphertext), &length, bytes(plaintext),
                          static_cast<int>(plaintext.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), bytes(ciphertext) + length, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize), tag.data()) == 1;
    if (!ok) return std::nullopt;
    // The sealed size is 4 + 12 + n + 16 bytes: an empty item list seals to 32 bytes.
    return std::string(magic) + nonce + ciphertext + tag;
}

// The plaintext of a sealed file whose magic has been read.
std::optional<std::string> decrypt(const std::string& key, const std::string& file) {
    // Precondition, checked by unseal: the file holds at least 32 bytes. This keeps every substr
    // length here from underflowing.
    const std::string_view magic(file.data(), magicSize);
    std::string nonce = file.substr(magicSize, nonceSize);
    std::string tag = file.substr(file.size() - tagSize);
    const std::string ciphertext = file.substr(magicSize + nonceSize, file.size() - magicSize - nonceSize - tagSize);
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string plaintext(ciphertext.size(), '\0');
    int length = 0;
    // The tag must be set before Final; Final is where GCM verifies it and fails on any mismatch.
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes(magic), static_cast<int>(magic.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), bytes(plaintext), &length, bytes(ciphertext),
                          static_cast<int>(ciphertext.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), bytes(plaintext) + length, &length) == 1;
    if (!ok) {
        // Update may already have written unverified plaintext, so it is wiped before failing.
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        return std::nullopt;
    }
    return plaintext;
}

}  // namespace

std::optional<std::string> seal(const std::string& deviceKey, const std::vector<KeychainItem>& items) {
    SecretText plain;
    encodeItems(items, plain.text);
    return encrypt(deviceKey, magicV2, plain.text);
}

std::optional<std::vector<KeychainItem>> unseal(const std::string& deviceKey, const std::string& file) {
    // The key must be exactly deviceKeySize (32) bytes. A shorter file cannot hold a magic, a
    // nonce and a tag.
    if (deviceKey.size() != deviceKeySize || file.size() < magicSize + nonceSize + tagSize) return std::nullopt;
    const std::string_view magic(file.data(), magicSize);
    if (magic != magicV1 && magic != magicV2) return std::nullopt;
    auto plaintext = decrypt(deviceKey, file);
    if (!plaintext) return std::nullopt;
    // Moving the plaintext into SecretText wipes it once decoding is done, on success and on
    // failure alike.
    SecretText plain{std::move(*plaintext)};
    // Only the second layout carries the extra attributes.
    return decodeItems(plain.text, magic == magicV2);
}

}  // namespace FileKeychainFormat
