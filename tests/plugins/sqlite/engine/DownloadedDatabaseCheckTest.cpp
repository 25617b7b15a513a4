// The judgement of downloaded files: databases, plain or encrypted, pass;
// pages, empty or cut bodies and junk do not, and judging leaves every file
// as it found it.
#include "plugins/sqlite/engine/transfer/DownloadedDatabaseCheck.h"
#include "tests/plugins/sqlite/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace fs = std::filesystem;
using DownloadedDatabaseCheck::Judge;
using DownloadedDatabaseCheck::Verdict;
using engine_test::makeDatabaseFile;
using engine_test::readTextFile;
using engine_test::writeTextFile;

namespace {

// Each case stages one kind of download in a folder of its own through a Maker closure, then
// judges it with a Judge. The Judge is built from a callable that returns the stored passphrase as
// an optional, with nullopt meaning the keychain could not be read. The table test digests every
// file in the folder before and after judging, so any file written, altered or left beside the
// staged one fails the case. The other tests check the refusal wording for whole files, early
// refusal from only the first 18 bytes, and how many times one Judge calls its passphrase
// callable.
const std::string storedSecret = "stored-secret";
const std::string portalPage = "<html><body>Sign in to the shop Wi-Fi</body></html>";

// ASSERT_EQ in a void helper returns only from exec, not from the calling test, and the failure
// message carries SQLite's own error text.
void exec(SqliteHandle& db, const char* statements) {
    ASSERT_EQ(sqlite3_exec(db.get(), statements, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db.get());
}

// A nonempty passphrase keys the handle before any statement runs, so the first page written is
// already encrypted; the empty default leaves the file plain. The open is checked with EXPECT, so
// the handle is still returned even if the open fails.
SqliteHandle openForWriting(const fs::path& file, const std::string& passphrase = "") {
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    SqliteHandle db(raw);
    if (!passphrase.empty()) sqlite3_key(db.get(), passphrase.data(), static_cast<int>(passphrase.size()));
    return db;
}

// A plain database of several pages of 4096 bytes.
void makeDatabaseOfSeveralPages(const fs::path& file) {
    // No leaf page of 4096 bytes can hold two rows of 3000 bytes, so the five rows make the file
    // well over two pages long. The cuts at 2 * 4096 and 2 * 4096 + 100 rely on this.
    SqliteHandle db = openForWriting(file);
    exec(db, "PRAGMA page_size = 4096; CREATE TABLE t(a); INSERT INTO t SELECT randomblob(3000) FROM "
             "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) SELECT i FROM n);");
}

// resize truncates longer text and pads shorter text with filler; for example, the 16-byte header
// padded with zeros becomes a 4096-byte body.
std::string paddedTo(std::string text, std::size_t length, char filler = ' ') {
    text.resize(length, filler);
    return text;
}

// The FF FE mark is followed by each ASCII byte and then a zero byte, which is UTF-16 little
// endian for ASCII input: "Hi" gives FF FE 48 00 69 00.
std::string utf16LittleEndian(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// The staged file a case judges, with whether a log came with it.
struct Staged {
    fs::path file;
    // When true, a journal or log lies beside the file, and this value is passed on as judge's
    // second argument.
    bool withLog = false;
};

using Maker = std::function<Staged(const fs::path& folder)>;

// The bytes are captured by value, so the closure stays usable after the case table is built, and
// they are written unchanged as x.db.
Maker written(std::string bytes) {
    return [bytes](const fs::path& folder) {
        writeTextFile(folder / "x.db", bytes);
        return Staged{folder / "x.db"};
    };
}

Maker database(const std::string& passphrase) {
    return [passphrase](const fs::path& folder) {
        makeDatabaseFile(folder / "x.db", passphrase);
        return Staged{folder / "x.db"};
    };
}

// The header and the first pages survive the truncation, but the later pages are gone.
Maker cutDatabase(std::uintmax_t keptBytes) {
    return [keptBytes](const fs::path& folder) {
        makeDatabaseOfSeveralPages(folder / "x.db");
        fs::resize_file(folder / "x.db", keptBytes);
        return Staged{folder / "x.db"};
    };
}

// Setting user_version forces a write, which gives a valid one-page database with no tables.
const Maker emptySchema = [](const fs::path& folder) {
    SqliteHandle db = openForWriting(folder / "x.db");
    exec(db, "PRAGMA user_version = 3;");
    return Staged{folder / "x.db"};
};

// Closing the only connection checkpoints the log into x.db and removes it, so the file stands
// alone and withLog stays false.
const Maker walModeWithoutLog = [](const fs::path& folder) {
    SqliteHandle db = openForWriting(folder / "x.db");
    exec(db, "PRAGMA journal_mode = WAL; CREATE TABLE t(a); INSERT INTO t VALUES (1);");
    return Staged{folder / "x.db"};
};

// Set before the first page is written (the setting holds only once keyed):
// pages of 1024 bytes, two of them.
const Maker version3Encrypted = [](const fs::path& folder) {
    SqliteHandle db = openForWriting(folder / "x.db", "v3-secret");
    exec(db, "PRAGMA cipher_compatibility = 3; CREATE TABLE t(a); INSERT INTO t VALUES (1);");
    // The handle is closed first so the size check sees the finished file.
    db.reset();
    EXPECT_EQ(fs::file_size(folder / "x.db"), 2048u) << "not made in the version 3 format";
    return Staged{folder / "x.db"};
};

// The Staged value is marked withLog true, so the judge is told that a companion file came with
// the database.
const Maker withHotJournal = [](const fs::path& folder) {
    engine_test::makeDatabaseWithHotJournal(folder / "x.db", "");
    return Staged{folder / "x.db", true};
};

// Committed rows only in the log: the file alone holds no table yet.
const Maker withLog = [](const fs::path& folder) {
    SqliteHandle db = openForWriting(folder / "x.db");
    // With checkpoint-on-close turned off, the committed rows stay in x.db-wal when the handle
    // closes; the existence check below confirms that the log survived.
    EXPECT_EQ(sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
    exec(db, "PRAGMA journal_mode = WAL; CREATE TABLE t(a); INSERT INTO t VALUES (1);");
    db.reset();
    EXPECT_TRUE(fs::exists(folder / "x.db-wal"));
    return Staged{folder / "x.db", true};
};

// Every file of the folder with a digest of its bytes.
std::map<std::string, std::size_t> contentsOf(const fs::path& folder) {
    // The map is keyed by file name, so an added or removed file changes it even if no content
    // changes; std::hash of the whole content catches edits.
    std::map<std::string, std::size_t> contents;
    for (const auto& entry : fs::directory_iterator(folder))
        contents[entry.path().filename().string()] = std::hash<std::string>{}(readTextFile(entry.path()));
    return contents;
}

// Each test works under the fixture's root folder.
class DownloadedDatabaseCheckTest : public engine_test::DeviceFixture {};

TEST_F(DownloadedDatabaseCheckTest, OnlyDatabasesPassAndNothingIsChangedByTheJudgement) {
    struct Case {
        std::string name;
        Maker make;
        std::string stored;  // the passphrase the judge is given
        Verdict expected;
    };
    // Giving the length 16 keeps the trailing zero byte that constructing from the bare literal
    // would drop.
    const std::string header("SQLite format 3\0", 16);
    // The two cuts end inside the third page and exactly at the end of the second page, and both
    // must fail, so ending on a page boundary is not enough to pass.
    const Case cases[] = {
        {"plain database", database(""), "", Verdict::database},
        {"plain database, a passphrase stored", database(""), storedSecret, Verdict::database},
        {"plain database, empty schema", emptySchema, "", Verdict::database},
        {"plain database in WAL mode, checkpointed", walModeWithoutLog, "", Verdict::database},
        {"database cut inside a page", cutDatabase(2 * 4096 + 100), "", Verdict::notADatabase},
        {"database cut at a page boundary", cutDatabase(2 * 4096), "", Verdict::notADatabase},
        {"the header and nothing else valid", written(paddedTo(header, 4096, '\0')), "", Verdict::notADatabase},
        {"empty body", written(""), "", Verdict::notADatabase},
        {"portal page", written(portalPage), "", Verdict::notADatabase},
        {"portal page with a UTF-8 byte order mark", written("\xEF\xBB\xBF" + portalPage), "",
         Verdict::notADatabase},
        {"UTF-8 text of whole units, a character cut at byte 16",
         written(paddedTo("\xEF\xBB\xBF" "Sign in here\xC3\xA9!", 1024)), "", Verdict::notADatabase},
        {"UTF-16 text with a byte order mark", written(paddedTo(utf16LittleEndian(portalPage), 1024, '\0')), "",
         Verdict::notADatabase},
        {"4096 zero bytes", written(std::string(4096, '\0')), "", Verdict::notADatabase},
        {"text of whole 512-byte units", written(paddedTo(portalPage, 1024)), "", Verdict::notADatabase},
        {"text of whole 512-byte units, a passphrase stored", written(paddedTo(portalPage, 1024)), storedSecret,
         Verdict::notADatabase},
        {"portal page, a passphrase stored", written(portalPage), storedSecret, Verdict::notADatabase},
        {"encrypted, version 4, no passphrase", database("some secret"), "", Verdict::database},
        {"encrypted, version 3, no passphrase", version3Encrypted, "", Verdict::database},
        {"encrypted under the stored passphrase", database(storedSecret), storedSecret, Verdict::database},
        {"encrypted under another passphrase", database("another secret"), storedSecret,
         Verdict::notOpenedByPassphrase},
        {"archive entry with a hot journal", withHotJournal, "", Verdict::database},
        {"archive entry with a log", withLog, "", Verdict::database},
    };
    int index = 0;
    for (const auto& c : cases) {
        // A fresh folder per case keeps one case's files out of another case's snapshot.
        const fs::path folder = root / ("case-" + std::to_string(index++));
        fs::create_directories(folder);
        const Staged staged = c.make(folder);
        // The snapshot is taken after staging and before judging, so only changes made by the
        // judge are compared.
        const auto before = contentsOf(folder);
        // The lambda captures c by reference, which is valid because judge is destroyed at the end
        // of this iteration.
        Judge judge([&] { return std::optional<std::string>(c.stored); });
        EXPECT_EQ(judge.judge(staged.file, staged.withLog), c.expected) << c.name;
        EXPECT_EQ(contentsOf(folder), before) << c.name << ": files changed or left beside it";
    }
}

TEST_F(DownloadedDatabaseCheckTest, RefusalsNameTheFileAndNeverThePassphrase) {
    writeTextFile(root / "page.db", portalPage);
    makeDatabaseFile(root / "other.db", "another secret");
    makeDatabaseFile(root / "plain.db", "");
    Judge judge([] { return std::optional<std::string>(storedSecret); });
    // The refusal names the display name it is given, not the path on disk, and never the stored
    // passphrase; nullopt means the file is accepted.
    EXPECT_EQ(judge.refusal(root / "page.db", false, "catalogue.db"), "catalogue.db is not a database");
    EXPECT_EQ(judge.refusal(root / "other.db", false, "sub/stock.db"),
              "sub/stock.db is not a database that the stored passphrase opens");
    EXPECT_EQ(judge.refusal(root / "plain.db", false, "prices.db"), std::nullopt);
}

// The first bytes of a file refuse it early only where nothing that follows
// could make it a database, with the words the whole file would get.
TEST_F(DownloadedDatabaseCheckTest, TheFirstBytesRefuseAFileOnlyWhereNothingThatFollowsCouldSaveIt) {
    const std::string header("SQLite format 3\0", 16);
    // These are the two big-endian page-size bytes after the header: 0x10 0x00 is 4096, while 0x00
    // 0x01 is the value 1, which the SQLite format reads as 65536. 768 is not a power of two, and
    // 256 is below the smallest allowed size.
    const auto pageSize = [&](unsigned char high, unsigned char low) {
        return header + static_cast<char>(high) + static_cast<char>(low);
    };
    const std::string notADatabase = "catalogue.db is not a database";
    // Sixteen bytes that are neither the plain header, nor text, nor one repeated byte; the two
    // bytes appended in each case make the 18 bytes judged.
    const std::string salt("\x8f\x12\xa0\x33\x07\xfe\x41\x9c\x5d\x00\xee\x71\x2b\xc4\x16\x88", 16);
    const struct Case {
        std::string name;
        std::string start;
        std::optional<std::string> stored;  // nothing: the keychain cannot be read
        std::optional<std::string> refusal;
    } cases[] = {
        {"the plain header, pages of 4096", pageSize(0x10, 0x00), "", std::nullopt},
        {"the plain header, pages of 65536", pageSize(0x00, 0x01), "", std::nullopt},
        {"the plain header, pages of 768", pageSize(0x03, 0x00), "", notADatabase},
        {"the plain header, pages of 256", pageSize(0x01, 0x00), storedSecret, notADatabase},
        {"the plain header, a page size of 0", pageSize(0x00, 0x00), std::nullopt, notADatabase},
        {"a random salt", salt + "xx", "", std::nullopt},
        {"a random salt, a passphrase stored", salt + "xx", storedSecret, std::nullopt},
        {"text", portalPage.substr(0, 18), "", notADatabase},
        {"text, a character cut at byte 16", "\xEF\xBB\xBF" "Sign in here\xC3\xA9!", "", notADatabase},
        {"text, a passphrase stored", portalPage.substr(0, 18), storedSecret, std::nullopt},
        {"zeros", std::string(18, '\0'), "", notADatabase},
        {"zeros, a passphrase stored", std::string(18, '\0'), storedSecret, notADatabase},
        {"one byte repeated, then others", std::string(16, '\x5a') + "\x01\x02", storedSecret, notADatabase},
        {"a UTF-16 mark", utf16LittleEndian("Sign in here"), "", notADatabase},
        {"a UTF-16 mark, a passphrase stored", utf16LittleEndian("Sign in here"), storedSecret, std::nullopt},
        {"a random salt, the keychain unreadable", salt + "xx", std::nullopt, "keychain could not be read"},
        {"zeros, fewer than 18 bytes", std::string(17, '\0'), "", std::nullopt},
    };
    // Text and a UTF-16 mark are refused only when no passphrase is stored, while zeros and a
    // repeated byte are refused either way. Seventeen bytes are too few to refuse, and an
    // unreadable keychain gets its own refusal.
    for (const auto& c : cases) {
        // Each call returns c.stored unchanged, so nullopt here models an unreadable keychain
        // rather than an empty passphrase.
        Judge judge([&] { return c.stored; });
        EXPECT_EQ(judge.refusalOfStart(c.start, "catalogue.db"), c.refusal) << c.name;
    }
}

// The keychain is read for the first encrypted file only, once per download;
// unreadable, it refuses that file rather than counting as "nothing stored".
TEST_F(DownloadedDatabaseCheckTest, TheKeychainIsReadOnlyForAnEncryptedFile) {
    makeDatabaseFile(root / "plain.db", "");
    makeDatabaseFile(root / "encrypted.db", "some secret");
    int reads = 0;
    Judge judge([&]() -> std::optional<std::string> {
        ++reads;
        return std::nullopt;
    });
    EXPECT_EQ(judge.judge(root / "plain.db", false), Verdict::database);
    // A plain database never calls the passphrase callable.
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(judge.judge(root / "encrypted.db", false), Verdict::keychainUnreadable);
    EXPECT_EQ(judge.judge(root / "encrypted.db", false), Verdict::keychainUnreadable);
    // The second judgement of the encrypted file reuses the first failed read, so the count stays
    // at one.
    EXPECT_EQ(reads, 1);
    // Judging the file again for refusal repeats the keychain wording and makes no new read.
    EXPECT_EQ(judge.refusal(root / "encrypted.db", false, "x.db"), "keychain could not be read");

    // Judged by its first bytes, the plain header reads nothing; anything else reads it for the whole download.
    int earlyReads = 0;
    Judge early([&]() -> std::optional<std::string> {
        ++earlyReads;
        return storedSecret;
    });
    EXPECT_EQ(early.refusalOfStart(std::string("SQLite format 3\0\x10\x00", 18), "plain.db"), std::nullopt);
    EXPECT_EQ(earlyReads, 0);
    // These first bytes are not the plain header, so judging them reads the keychain once; the
    // full judgement that follows reuses that read, as the count of one shows.
    EXPECT_EQ(early.refusalOfStart(readTextFile(root / "encrypted.db").substr(0, 18), "x.db"), std::nullopt);
    // The file was keyed with a different secret than the stored one, so the stored passphrase
    // cannot open it.
    EXPECT_EQ(early.judge(root / "encrypted.db", false), Verdict::notOpenedByPassphrase);
    EXPECT_EQ(earlyReads, 1);
}

}  // namespace
