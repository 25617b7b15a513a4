// The judgement of a downloaded file before it may replace a database: an
// answer that is no database (a portal's sign-in page served with 200, an
// empty or cut-off body, junk) must never take the place of the app's
// working file. Only the header and the schema are read, never the whole
// file: this is no integrity check.
//
// A file beginning with the engine's header ("SQLite format 3\0") is judged
// as a plain database: its page size (bytes 16-17) is a power of two from 512
// to 65536, its length a positive whole number of pages and, when the
// header's page count is valid and no log came with it, at least that many
// pages; without a "-journal" or "-wal" beside it the engine must open it and
// read its schema (an empty one counts). With a log the header alone judges
// it: the log's changes are not read, the journal is never rolled back.
//
// Any other file is judged as an encrypted one. With a passphrase it is a
// database when its length is a positive whole number of 512-byte units and
// it opens with that passphrase. Without one (or when that open fails, for
// the message) it has the shape of one: whole 512-byte units, and its first
// 16 bytes neither all text (UTF-8, a character cut at byte 16 included),
// nor one byte repeated, nor begin with a UTF-16 byte order mark.
//
// The first bytes of a file can already decide a refusal whatever follows,
// and a download that stages them can stop there (Judge::refusalOfStart):
// the plain header with an invalid page size; otherwise, with no passphrase
// stored, first 16 bytes that fail the rule above, and with one stored,
// first 16 bytes of one byte repeated (no salt is that; a salt that is text
// may still open). The message is the one the whole file would get.
//
// The engine opens the file as it stands, read-only and immutable
// (UtilsSQLCipher::stagedFileOpens): nothing is made beside it. The header
// is read through FileSystem::current(). The passphrase is never logged nor
// put in a message.
#pragma once

#include <filesystem>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace DownloadedDatabaseCheck {

// The passphrase a downloaded encrypted database must open with: "" when
// encryption is off or none is stored; nothing when the keychain could not
// be read (which never counts as "nothing stored").
using StoredPassphrase = std::function<std::optional<std::string>()>;

inline std::optional<std::string> noPassphrase() { return std::string(); }

enum class Verdict {
    database,
    notADatabase,
    // Shaped as an encrypted database, but the stored passphrase does not open it.
    notOpenedByPassphrase,
    // An encrypted database to judge, and the stored passphrase could not be read.
    keychainUnreadable,
};

// The files of one download, judged one by one. The passphrase is asked for
// at the first file without the plain header, once for the whole download,
// so a download of plain databases never reads the keychain.
class Judge {
public:
    explicit Judge(StoredPassphrase passphrase) : passphrase_(std::move(passphrase)) {}

    // The verdict on a closed file at `file`; `withLog`: a "-journal" or
    // "-wal" came with it. A file that cannot be read is no database.
    Verdict judge(const std::filesystem::path& file, bool withLog);

    // The download's failure message for a file named `name` (the URL's last
    // path component, or the archive entry's path), nothing for a database.
    std::optional<std::string> refusal(const std::filesystem::path& file, bool withLog, const std::string& name);

    // How many of a file's first bytes refusalOfStart judges.
    static constexpr std::size_t startSize = 18;
    // The refusal that a file beginning with `start` earns whatever follows,
    // in the words `refusal` would give it; nothing when those bytes decide
    // none, or fewer than startSize are given. Without the plain header the
    // passphrase is read here (an unreadable keychain refuses the file).
    std::optional<std::string> refusalOfStart(std::string_view start, const std::string& name);

private:
    // The stored passphrase, read at the first call; nothing when unreadable.
    const std::optional<std::string>& passphrase();

    StoredPassphrase passphrase_;
    std::optional<std::optional<std::string>> read_;  // once asked
};

}  // namespace DownloadedDatabaseCheck
