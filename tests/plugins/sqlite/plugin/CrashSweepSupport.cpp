/*
 * Builds a test device on which the SQLite plugin runs, and reads back what a newly loaded plugin
 * finds. SetUp installs a fresh fault-injecting disk under a call-recording file system, makes
 * that the current file system and the keychain's, and loads a plugin with encryption settings.
 * restart drops the plugin, replays a power cut when asked, clears faults and loads a new plugin
 * on the same disk. makeDatabase has SQLite write each distinct database once and copies its bytes
 * after that. found, valuesOf and databaseList ask the plugin itself, running the main queue while
 * waiting, and remember, sourceState and strays compare folders against saved bytes and expected
 * names.
 */
#include "tests/plugins/sqlite/plugin/CrashSweepSupport.h"

#include <sqlite3.h>

#include <algorithm>
#include <thread>

#include "platform/foundation/MainQueue.h"
#include "platform/security/FileKeychain.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteHandle.h"

namespace crash_sweep {

namespace {

// Runs one or more SQL statements. The error text is copied before sqlite3_free releases it, and
// any result other than SQLITE_OK fails the test, naming the SQL and that text.
void run(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    // sqlite3_exec leaves message null when there is no error text, so the copy is then empty.
    const std::string text = message != nullptr ? message : "";
    sqlite3_free(message);
    ASSERT_EQ(result, SQLITE_OK) << sql << ": " << text;
}

// Each row gets its own statement and its own commit, in vector order, so rowids follow that order
// and found() reads the rows back as they were given.
void insertRows(sqlite3* db, const std::vector<std::string>& rows) {
    for (const std::string& row : rows) {
        SqliteStatement insert;
        ASSERT_EQ(insert.prepare(db, "INSERT INTO t(v) VALUES (?);"), SQLITE_OK);
        // SQLITE_TRANSIENT makes SQLite copy the text, and passing the length means no terminator
        // is looked for.
        sqlite3_bind_text(insert.get(), 1, row.c_str(), static_cast<int>(row.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(insert.get()), SQLITE_DONE);
    }
}

// The value of the answer's first row, when the answer has exactly one.
std::optional<std::string> onlyValue(const BridgeCallAnswer& answer) {
    // A one-row answer holds two elements in values, with element 0 skipped and the row at index
    // 1. Zero rows give one element and two rows give three, and both of those give nullopt.
    const BridgeValue* rows = answer.data ? findValue(*answer.data, "values") : nullptr;
    if (rows == nullptr || !rows->isArray() || rows->getArray()->size() != 2) return std::nullopt;
    const BridgeObject* row = rows->getArray()->at(1).getObject();
    if (row == nullptr || row->empty()) return std::nullopt;
    const BridgeValue& cell = row->begin()->second;
    if (cell.isString()) return *cell.getString();
    if (cell.isInt()) return std::to_string(*cell.getInt());
    // A NULL cell shows as an empty string, so group_concat over an empty table t reads as "",
    // which matches shown() of no rows. Any other kind shows as "?".
    if (cell.isNull()) return std::string();
    return "?";
}

// True when name is one of the present files followed by one of
// DatabaseFileNames::companionSuffixes. An empty present list gives false.
bool isCompanionOfOneOf(const std::string& name, const std::vector<std::string>& present) {
    for (const std::string& file : present) {
        for (const auto suffix : DatabaseFileNames::companionSuffixes) {
            if (name == file + std::string(suffix)) return true;
        }
    }
    return false;
}

// Runs the main queue on this thread (its main thread) until the sink holds
// an answer, so that one a worker posts to the main queue at any time is
// given too; false when none came within RecordingSink::waitFor's bound.
bool answeredWhileRunningTheMainQueue(const RecordingSink& sink) {
    MainQueue& queue = MainQueue::shared();
    bool answered = false;
    // Stops the queue once the answer is there (given from any thread), or at the bound.
    std::thread watcher([&] {
        answered = sink.waitFor(1);
        queue.stop();
    });
    // run blocks here, handing out whatever workers post, until the watcher calls stop.
    queue.run();
    // The watcher is joined before answered is read, so its write is complete and it cannot
    // outlive the locals it captured by reference.
    watcher.join();
    return answered;
}

// The error_code overload keeps is_directory from throwing, so a missing folder or a plain file
// yields an empty list.
std::vector<std::string> entriesIfAny(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return {};
    return engine_test::entriesOf(folder);
}

// The order matters. The key is set before any statement, as SQLCipher needs. WAL mode is chosen
// before the table exists. `rows` are checkpointed into the main file, and with the close-time
// checkpoint turned off the `rowsInLog` inserts stay in the log when SqliteHandle closes.
void createDatabase(const fs::path& file, const std::vector<std::string>& rows,
                    const std::vector<std::string>& rowsInLog, const std::string& passphrase, int version) {
    fs::create_directories(file.parent_path());
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    SqliteHandle db(raw);
    // An empty passphrase leaves the file plain.
    if (!passphrase.empty()) {
        ASSERT_EQ(sqlite3_key(db.get(), passphrase.data(), static_cast<int>(passphrase.size())), SQLITE_OK);
    }
    // Without log rows the default journal mode stays, and no log is left beside the database.
    if (!rowsInLog.empty()) run(db.get(), "PRAGMA journal_mode = WAL;");
    run(db.get(), "CREATE TABLE t(v TEXT); PRAGMA user_version = " + std::to_string(version) + ";");
    insertRows(db.get(), rows);
    // Without log rows, the handle closes normally here.
    if (rowsInLog.empty()) return;
    // TRUNCATE moves every committed row into the main file and empties the log, so only the
    // inserts below remain in the log.
    run(db.get(), "PRAGMA wal_checkpoint(TRUNCATE);");
    // The rows of the log stay there: no checkpoint when the handle closes.
    ASSERT_EQ(sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
    insertRows(db.get(), rowsInLog);
}

}  // namespace

// The cache key joins the arguments: rows {"a1","a2"}, no log rows, no passphrase and version 0
// give "a1 a2|||0". installDevice never clears made_, so every device of one test reuses these
// bytes.
void CrashSweepDevice::makeDatabase(const fs::path& file, const std::vector<std::string>& rows,
                                    const std::vector<std::string>& rowsInLog, const std::string& passphrase,
                                    int version) {
    const std::string contents =
        shown(rows) + "|" + shown(rowsInLog) + "|" + passphrase + "|" + std::to_string(version);
    auto made = made_.find(contents);
    if (made == made_.end()) {
        // The database is built in a scratch folder under root, which is deleted again below. Each
        // distinct set of contents is written by SQLite once and only copied after that.
        const fs::path first = root / "made-once" / "database";
        createDatabase(first, rows, rowsInLog, passphrase, version);
        // The key "" stands for the database file itself, so file.string() + "" below writes it
        // under its own name. Companions are keyed by their suffix.
        std::map<std::string, std::string> files{{"", engine_test::readTextFile(first)}};
        for (const auto suffix : DatabaseFileNames::companionSuffixes) {
            const fs::path companion = first.string() + std::string(suffix);
            // Only companions that exist after the connection closed are kept, such as the log
            // when rowsInLog was given.
            if (fs::exists(companion)) files[std::string(suffix)] = engine_test::readTextFile(companion);
        }
        fs::remove_all(first.parent_path());
        made = made_.emplace(contents, std::move(files)).first;
    }
    fs::create_directories(file.parent_path());
    // Each saved file is written under the target name plus its suffix, on a cache hit too.
    for (const auto& [suffix, bytes] : made->second) engine_test::writeTextFile(file.string() + suffix, bytes);
}

// Prefix "a" with count 2 gives {"a1", "a2"}; a count below 1 gives none.
std::vector<std::string> rowsNamed(const std::string& prefix, int count) {
    std::vector<std::string> rows;
    for (int i = 1; i <= count; ++i) rows.push_back(prefix + std::to_string(i));
    return rows;
}

// {"a1", "a2"} becomes "a1 a2", the form group_concat(v, ' ') gives in found(); no rows give "".
std::string shown(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) text += (text.empty() ? "" : " ") + row;
    return text;
}

void CrashSweepDevice::SetUp() {
    PluginFixture::SetUp();
    installDevice();
}

// The plugin is released first, while the recording file system is still installed. The installed
// file system goes next, and the base fixture last.
void CrashSweepDevice::TearDown() {
    plugin.reset();
    installed_.reset();
    PluginFixture::TearDown();
}

// A fresh disk is wrapped by a recorder and installed as current. The keychain keeps its files on
// root through the recorder, so its writes are recorded and can be cut as well. settings is
// rebuilt, which drops any iosDatabaseLocation an earlier run set.
void CrashSweepDevice::installDevice() {
    disk = std::make_shared<FaultInjectingFileSystem>();
    recorder = std::make_shared<CallRecordingFileSystem>(disk);
    installed_ = std::make_unique<ScopedCurrentFileSystem>(recorder);
    setCurrentKeychain(std::make_shared<FileKeychain>(root, recorder));
    settings = BridgeObject{{"iosIsEncryption", true}, {"iosKeychainPrefix", "app"}, {"iosGlobalSecret", globalKey}};
    remembered_.clear();
    makePlugin(settings);
}

// Runs the whole teardown and the base setup again, so the next run starts on a device of its own.
void CrashSweepDevice::newDevice() {
    TearDown();
    PluginFixture::SetUp();
    installDevice();
}

// The old plugin is released before the disk changes state. Only a power cut drops what was not
// made durable, while a kill keeps every call. Faults are cleared so the new plugin's calls reach
// the disk. settings is kept, so an iosDatabaseLocation the operation set still applies.
void CrashSweepDevice::restart(Stop stop) {
    plugin.reset();
    if (stop == Stop::powerCut) disk->simulateCrash();
    disk->clearFaults();
    setCurrentKeychain(std::make_shared<FileKeychain>(root, recorder));
    makePlugin(settings);
}

// Without iosDatabaseLocation, databases live in Documents. Otherwise they live in the Library
// folder named by the setting's last component: "Library/db" gives library()/"db".
fs::path CrashSweepDevice::databaseFolder() const {
    const auto found = settings.find("iosDatabaseLocation");
    if (found == settings.end()) return documents();
    return library() / fs::path(*found->second.getString()).filename();
}

std::string CrashSweepDevice::answerOf(const std::string& method, BridgeObject options) {
    auto [bridgeCall, sink] = host->makeCall(method, std::move(options));
    EXPECT_TRUE(plugin->invokeMethod(method, bridgeCall)) << method;
    if (!answeredWhileRunningTheMainQueue(*sink)) {
        ADD_FAILURE() << method << " was never answered";  // every call gets its answer, a power cut or not
        return method + " was never answered";
    }
    const BridgeCallAnswer answer = sink->single();
    // Gives "resolved" for a resolved answer, otherwise the answer's message.
    return answer.kind == BridgeCallAnswer::Kind::resolved ? "resolved" : answer.message;
}

std::vector<std::string> CrashSweepDevice::valuesOf(const std::string& database, bool encrypted,
                                                   const std::vector<std::string>& statements) {
    // Encrypted connections use mode "secret", which opens them with the stored passphrase.
    const std::string created =
        outcome("createConnection",
                {{"database", database}, {"encrypted", encrypted}, {"mode", encrypted ? "secret" : "no-encryption"}});
    // A failed createConnection skips open, and its message stands in for open's.
    const std::string opened = created == "resolved" ? outcome("open", {{"database", database}}) : created;
    std::vector<std::string> values;
    for (const std::string& statement : statements) {
        // After a failed create or open, each statement's entry is that failure. The result always
        // has one entry per statement, so found() can index it.
        if (opened != "resolved") {
            values.push_back(opened);
            continue;
        }
        const auto answer =
            call("query", {{"database", database}, {"statement", statement}, {"values", BridgeArray{}}});
        // An answer with no single row and no message reads as "no single row".
        values.push_back(onlyValue(answer).value_or(answer.message.empty() ? "no single row" : answer.message));
    }
    // The connection is closed even after a failure.
    outcome("closeConnection", {{"database", database}});
    return values;
}

std::string CrashSweepDevice::found(const std::string& database, bool encrypted) {
    // This is checked before any plugin call, so a missing file reads as absent instead of being
    // opened through the plugin.
    if (!fs::exists(databaseFolder() / fileOf(database))) return absent;
    const auto values = valuesOf(database, encrypted,
                                 {"PRAGMA integrity_check;",
                                  "SELECT group_concat(v, ' ') FROM (SELECT v FROM t ORDER BY rowid);"});
    // values[0] holds the integrity check's answer or the create/open failure; anything but "ok"
    // is returned with a prefix.
    if (values[0] != "ok") return "not whole: " + values[0];
    return values[1];
}

std::vector<std::string> CrashSweepDevice::databaseList() {
    std::vector<std::string> names;
    const BridgeObject answer = resolved("getDatabaseList");
    const auto values = answer.find("values");
    // An answer without a values array gives the one entry "no list", so a comparison with
    // expected file names fails instead of finding nothing.
    if (values == answer.end() || !values->second.isArray()) return {"no list"};
    for (const BridgeValue& name : *values->second.getArray()) {
        names.push_back(name.isString() ? *name.getString() : "?");
    }
    return names;
}

void CrashSweepDevice::remember(const fs::path& folder) {
    // operator[] creates the entry even for a missing folder, so rememberedNames and sourceState
    // can find it later with at(). Directories are stored with empty bytes.
    auto& files = remembered_[folder];
    for (const std::string& name : entriesIfAny(folder)) {
        files[name] = fs::is_regular_file(folder / name) ? engine_test::readTextFile(folder / name) : std::string();
    }
}

std::vector<std::string> CrashSweepDevice::rememberedNames(const fs::path& folder) const {
    std::vector<std::string> names;
    // Names come out in the map's sorted order.
    for (const auto& [name, bytes] : remembered_.at(folder)) names.push_back(name);
    return names;
}

// Suppose x.db and one companion were remembered. If both are gone, kept is 0, gone is 2 and
// nothing was added or changed, so the result is "gone". If only x.db is gone, kept is 1 and the
// result is "partly: x.db gone". If nothing differs, the result is "kept".
std::string CrashSweepDevice::sourceState(const fs::path& folder, const std::string& fileName) const {
    const auto& files = remembered_.at(folder);
    int kept = 0, gone = 0;
    std::string changed;
    for (const auto& [name, bytes] : files) {
        // Other remembered files are ignored; only fileName and its companions are judged.
        if (name != fileName && !isCompanionOfOneOf(name, {fileName})) continue;
        if (!fs::exists(folder / name)) {
            ++gone;
            changed += " " + name + " gone";
        } else if (engine_test::readTextFile(folder / name) == bytes) {
            ++kept;
        } else {
            changed += " " + name + " changed";
        }
    }
    for (const auto suffix : DatabaseFileNames::companionSuffixes) {
        const std::string name = fileName + std::string(suffix);
        // A companion that was not there when remembered counts as added.
        if (!files.contains(name) && fs::exists(folder / name)) changed += " " + name + " added";
    }
    if (changed.empty()) return "kept";
    if (kept == 0 && gone > 0 && changed.find("added") == std::string::npos &&
        changed.find("changed") == std::string::npos)
        return "gone";
    return "partly:" + changed;
}

std::vector<std::string> CrashSweepDevice::strays(const fs::path& folder, const std::vector<std::string>& files) {
    // Present files are gathered first, so a companion is excused only when its database file
    // exists. A companion beside a missing file is a stray.
    std::vector<std::string> present;
    for (const std::string& file : files) {
        if (fs::exists(folder / file)) present.push_back(file);
    }
    std::vector<std::string> left;
    for (const std::string& name : entriesIfAny(folder)) {
        if (std::find(files.begin(), files.end(), name) != files.end()) continue;
        if (isCompanionOfOneOf(name, present)) continue;
        left.push_back(name);
    }
    return left;
}

}  // namespace crash_sweep
