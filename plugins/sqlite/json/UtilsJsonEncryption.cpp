/*
 * Encrypts a description's JSON text with AES-256-GCM under a key that PBKDF2 derives from the
 * account's stored passphrase, and decrypts it again. Encryption serialises the dictionary,
 * fetches the passphrase, draws a fresh salt, derives the key, seals the text with a fresh nonce,
 * puts the salt in front of the sealed bytes and then encodes the result as Base64. Decryption
 * decodes, reads the salt back from the front, derives the same key and opens the rest.
 * Passphrases and keys are held in Wiped buffers, and each failure raised here is a UtilsJsonError
 * with the calling operation's case.
 */
#include "plugins/sqlite/json/UtilsJsonEncryption.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

#include "platform/foundation/Base64.h"
#include "platform/values/BridgeJson.h"
#include "plugins/sqlite/engine/secret/KeychainWrapper.h"
#include "plugins/sqlite/engine/secret/UtilsSecret.h"
#include "plugins/sqlite/json/JsonSQLite.h"

namespace UtilsJson {
namespace {

using Case = UtilsJsonError::Case;
using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void fail(Case errorCase, const std::string& message) { throw UtilsJsonError(errorCase, message); }

// Bytes or text that must not outlive their use: wiped when dropped.
template <class Buffer>
class Wiped {
public:
    // Copied, not moved: a short text moved out of would leave its
    // characters in the source's inline buffer.
    explicit Wiped(Buffer&& source) : buffer_(source) { wipe(source); }
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    // Both copies of the secret end zeroed: the source in the constructor and the held buffer
    // here.
    ~Wiped() { wipe(buffer_); }
    const Buffer& get() const { return buffer_; }

private:
    static void wipe(Buffer& buffer) {
        // OPENSSL_cleanse overwrites the bytes in a way the compiler does not drop as a dead
        // store.
        if (!buffer.empty()) OPENSSL_cleanse(buffer.data(), buffer.size());
    }
    Buffer buffer_;
};

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// The stored passphrase, or the case's "No passphrase stored".
std::string storedPassphrase(const std::string& account, Case errorCase) {
    // A passphrase that was never recorded, one that reads back empty, and a keychain error while
    // reading all end in the same "No passphrase stored".
    if (!UtilsSecret::hasStoredPassphrase(account)) fail(errorCase, "No passphrase stored");
    try {
        std::string passphrase = KeychainWrapper::getPassword(account, UtilsSecret::keychainService);
        if (passphrase.empty()) fail(errorCase, "No passphrase stored");
        return passphrase;
    } catch (const KeychainWrapperError&) {
        fail(errorCase, "No passphrase stored");
    }
}

Bytes randomBytes(std::size_t count, Case errorCase) {
    Bytes bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) fail(errorCase, "No random bytes available");
    return bytes;
}

// nonce + ciphertext + tag.
Bytes seal(const Bytes& key, const Bytes& nonce, const std::string& plaintext) {
    CipherContext context(EVP_CIPHER_CTX_new());
    // The buffer is sized up front for nonce, ciphertext and tag; GCM's ciphertext is as long as
    // the plaintext, so a 5-byte text gives 12 + 5 + 16 = 33 bytes.
    Bytes sealed(nonce.size() + plaintext.size() + jsonTagLength);
    std::copy(nonce.begin(), nonce.end(), sealed.begin());
    int written = 0, finalWritten = 0;
    // The chain stops at the first step that fails: choose AES-256-GCM, set the nonce length, load
    // the key and nonce, encrypt into the bytes after the nonce, finish, then write the tag after
    // the ciphertext.
    const bool ok =
        context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
        EVP_EncryptUpdate(context.get(), sealed.data() + nonce.size(), &written,
                          reinterpret_cast<const unsigned char*>(plaintext.data()),
                          static_cast<int>(plaintext.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), sealed.data() + nonce.size() + written, &finalWritten) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(jsonTagLength),
                            sealed.data() + nonce.size() + plaintext.size()) == 1;
    if (!ok) fail(Case::encryptDictionaryToBase64, "Sealing failed");
    return sealed;
}

// The plaintext of nonce + ciphertext + tag, or nothing when the tag does
// not authenticate it under the key.
std::optional<std::string> open(const Bytes& key, const std::uint8_t* box, std::size_t size) {
    // The caller checks the length first; for a 40-byte box this gives 40 - 12 - 16 = 12 bytes of
    // ciphertext.
    const std::size_t cipherLength = size - jsonNonceLength - jsonTagLength;
    CipherContext context(EVP_CIPHER_CTX_new());
    std::string plaintext(cipherLength, '\0');
    Bytes tag(box + size - jsonTagLength, box + size);
    int written = 0, finalWritten = 0;
    // The tag is set before EVP_DecryptFinal_ex because that is the step where GCM compares it, so
    // a wrong key or a changed byte makes that step fail.
    const bool ok =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(jsonNonceLength), nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), box) == 1 &&
        EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plaintext.data()), &written,
                          box + jsonNonceLength, static_cast<int>(cipherLength)) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(jsonTagLength), tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plaintext.data()) + written,
                            &finalWritten) == 1;
    if (!ok) {
        // Plaintext that was decrypted before the tag was rejected is wiped rather than returned.
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        return std::nullopt;
    }
    return plaintext;
}

}  // namespace

Bytes deriveJsonKey(const std::string& passphrase, const Bytes& salt) {
    Bytes key(32);
    if (PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), salt.data(),
                          static_cast<int>(salt.size()), jsonKeyIterations, EVP_sha256(), static_cast<int>(key.size()),
                          key.data()) != 1)
        return {};
    return key;
}

std::string encryptDictionaryToBase64(const BridgeObject& dictionary, const std::string& account) {
    const std::string plaintext = toJson(BridgeValue(dictionary)).dump();
    const Wiped<std::string> passphrase(storedPassphrase(account, Case::encryptDictionaryToBase64));
    // The salt begins the output buffer and the sealed bytes are appended after it, giving salt,
    // nonce, ciphertext and tag; 10 bytes of JSON make 21 + 12 + 10 + 16 = 59 bytes, which is 80
    // Base64 characters.
    Bytes layout = randomBytes(jsonSaltLength, Case::encryptDictionaryToBase64);
    const Wiped<Bytes> key(deriveJsonKey(passphrase.get(), layout));
    if (key.get().empty()) fail(Case::encryptDictionaryToBase64, "No Encryption key returned");
    const Bytes sealed =
        seal(key.get(), randomBytes(jsonNonceLength, Case::encryptDictionaryToBase64), plaintext);
    layout.insert(layout.end(), sealed.begin(), sealed.end());
    return base64Encode(layout);
}

BridgeObject decryptBase64ToDictionary(const std::string& expData, const std::string& account) {
    const auto decoded = base64Decode(expData, /*acceptLineBreaks=*/false);
    if (!decoded) fail(Case::decryptBase64ToDictionary, "Conversion from Base64 to Dictionary failed");
    // The passphrase is looked up before the length check, so a short text for an account without
    // a passphrase reports "No passphrase stored".
    const Wiped<std::string> passphrase(storedPassphrase(account, Case::decryptBase64ToDictionary));
    // The smallest accepted length is 21 + 12 + 16 = 49 bytes, which is an empty ciphertext.
    if (decoded->size() < jsonSaltLength + jsonNonceLength + jsonTagLength)
        fail(Case::decryptBase64ToDictionary, "Encrypted data too short");
    const Bytes salt(decoded->begin(), decoded->begin() + jsonSaltLength);
    const Wiped<Bytes> key(deriveJsonKey(passphrase.get(), salt));
    if (key.get().empty()) fail(Case::decryptBase64ToDictionary, "No Encryption key returned");
    // open receives the bytes after the salt, so its own offsets start at the nonce.
    auto plaintext = open(key.get(), decoded->data() + jsonSaltLength, decoded->size() - jsonSaltLength);
    if (!plaintext) fail(Case::decryptBase64ToDictionary, "Authentication failed: wrong passphrase or altered data");
    nlohmann::json json;
    try {
        json = JsonDescription::parseJsonText(*plaintext);
    } catch (const std::exception& error) {
        fail(Case::decryptBase64ToDictionary, std::string("Decrypted text is not JSON: ") + error.what());
    }
    if (!json.is_object()) {
        // A top-level array gives an empty dictionary; any other value that is not an object, such
        // as a number or a string, fails.
        if (json.is_array()) return {};
        fail(Case::decryptBase64ToDictionary, "Decrypted text is not a JSON object");
    }
    const BridgeValue value = fromJson(json);
    return *value.getObject();
}

}  // namespace UtilsJson
