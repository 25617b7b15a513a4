#include "plugins/sqlite/engine/transfer/DownloadedDatabaseCheck.h"

#include "platform/foundation/FileSystem.h"
#include "platform/values/Utf8Text.h"
#include "plugins/sqlite/engine/secret/UtilsSecret.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace fs = std::filesystem;

namespace {

using DownloadedDatabaseCheck::Verdict;

constexpr std::string_view plainHeader{"SQLite format 3\0", 16};
constexpr std::size_t headerSize = 100;
// Every encrypted file is made of whole units of this size.
constexpr std::uint64_t encryptedUnit = 512;

// The file's first bytes (up to the header's size) and its length.
struct Start {
    std::string bytes;
    std::uint64_t length = 0;
};

std::optional<Start> startOf(const fs::path& file) {
    std::error_code error;
    const auto opened = FileSystem::current()->open(file, OpenMode::read, error);
    if (error) return std::nullopt;
    Start start;
    start.length = opened->size(error);
    if (error) return std::nullopt;
    std::array<char, headerSize> buffer{};
    const std::size_t count = opened->readAt(0, buffer, error);
    if (error) return std::nullopt;
    start.bytes.assign(buffer.data(), count);
    return start;
}

std::uint32_t bigEndian(std::string_view bytes, std::size_t offset, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

// The page size of a plain database's header (bytes 16-17); 0 when invalid.
std::uint32_t pageSizeOf(std::string_view header) {
    std::uint32_t pageSize = bigEndian(header, 16, 2);
    if (pageSize == 1) pageSize = 65536;
    const bool powerOfTwo = (pageSize & (pageSize - 1)) == 0;
    return powerOfTwo && pageSize >= 512 && pageSize <= 65536 ? pageSize : 0;
}

// The header rules of a plain database; `withLog`: its page count may be
// ahead of the file, the log holding the rest.
bool plainHeaderHolds(const Start& start, bool withLog) {
    if (start.bytes.size() < headerSize) return false;
    const std::uint32_t pageSize = pageSizeOf(start.bytes);
    if (pageSize == 0) return false;
    if (start.length == 0 || start.length % pageSize != 0) return false;
    // The page count is valid only while the version number beside it equals the change counter.
    const bool countValid = bigEndian(start.bytes, 92, 4) == bigEndian(start.bytes, 24, 4);
    if (withLog || !countValid) return true;
    return start.length / pageSize >= bigEndian(start.bytes, 28, 4);
}

bool isTextByte(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || (c >= 0x20 && c <= 0x7E); }

// Whether the bytes read as text: ASCII text bytes and well-formed UTF-8, a
// character cut at their end included.
bool allText(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[at]);
        if (c < 0x80) {
            if (!isTextByte(c)) return false;
            ++at;
            continue;
        }
        const Utf8::Character character = Utf8::first(bytes.substr(at));
        if (character.kind == Utf8::Character::Kind::illFormed) return false;
        at += character.length;
    }
    return true;
}

bool isWholeUnits(const Start& start) { return start.length > 0 && start.length % encryptedUnit == 0; }

bool isOneByteRepeated(std::string_view first) {
    return std::all_of(first.begin(), first.end(), [&](char c) { return c == first.front(); });
}

// What an encrypted database's first 16 bytes (its salt or first encrypted
// bytes) look like from outside: neither text, nor one byte over and over,
// nor UTF-16.
bool encryptedStartHolds(std::string_view first) {
    if (allText(first) || isOneByteRepeated(first)) return false;
    return !first.starts_with("\xFF\xFE") && !first.starts_with("\xFE\xFF");
}

bool encryptedShapeHolds(const Start& start) {
    if (!isWholeUnits(start) || start.bytes.size() < plainHeader.size()) return false;
    return encryptedStartHolds(std::string_view(start.bytes).substr(0, plainHeader.size()));
}

// The verdict's message for the file named `name`; empty for a database.
std::string messageOf(Verdict verdict, const std::string& name) {
    switch (verdict) {
    case Verdict::database: return {};
    case Verdict::notADatabase: return name + " is not a database";
    case Verdict::notOpenedByPassphrase: return name + " is not a database that the stored passphrase opens";
    case Verdict::keychainUnreadable: return UtilsSecret::unreadableKeychain;
    }
    return name + " is not a database";
}

}  // namespace

namespace DownloadedDatabaseCheck {

const std::optional<std::string>& Judge::passphrase() {
    if (!read_) read_.emplace(passphrase_ ? passphrase_() : std::string());
    return *read_;
}

Verdict Judge::judge(const fs::path& file, bool withLog) {
    const auto start = startOf(file);
    if (!start) return Verdict::notADatabase;
    if (start->bytes.starts_with(plainHeader)) {
        if (!plainHeaderHolds(*start, withLog)) return Verdict::notADatabase;
        // With a log the engine would have to read it, or roll the journal back: the header alone judges.
        if (withLog) return Verdict::database;
        return UtilsSQLCipher::stagedFileOpens(file, "") ? Verdict::database : Verdict::notADatabase;
    }
    const std::optional<std::string>& stored = passphrase();
    if (!stored) return Verdict::keychainUnreadable;
    if (stored->empty()) return encryptedShapeHolds(*start) ? Verdict::database : Verdict::notADatabase;
    if (isWholeUnits(*start) && UtilsSQLCipher::stagedFileOpens(file, *stored)) return Verdict::database;
    return encryptedShapeHolds(*start) ? Verdict::notOpenedByPassphrase : Verdict::notADatabase;
}

std::optional<std::string> Judge::refusalOfStart(std::string_view start, const std::string& name) {
    if (start.size() < startSize) return std::nullopt;
    if (start.starts_with(plainHeader)) {
        if (pageSizeOf(start) == 0) return messageOf(Verdict::notADatabase, name);
        return std::nullopt;
    }
    const std::optional<std::string>& stored = passphrase();
    if (!stored) return messageOf(Verdict::keychainUnreadable, name);
    const std::string_view first = start.substr(0, plainHeader.size());
    // With a passphrase, a salt that is text may still open: only one byte over and over never does.
    const bool refused = stored->empty() ? !encryptedStartHolds(first) : isOneByteRepeated(first);
    if (refused) return messageOf(Verdict::notADatabase, name);
    return std::nullopt;
}

std::optional<std::string> Judge::refusal(const fs::path& file, bool withLog, const std::string& name) {
    const Verdict verdict = judge(file, withLog);
    if (verdict == Verdict::database) return std::nullopt;
    return messageOf(verdict, name);
}

}  // namespace DownloadedDatabaseCheck
