// The power goes, or the program is killed, at each call of the file system
// that changes the disk or makes it durable, in every operation of the
// plugin that changes a whole database file: a run without a fault lists
// the calls, then the machine stops at each on a device of its own, starts
// again (after a power cut with what was durable, after a kill with every
// call made before) and a new plugin loads. Every database must then be the
// one before or the one after, whole, where the app opens it, and nothing
// of the operation may be left beside it. Once the operation has answered,
// a power cut must keep what it reported. (SQLite's own writes go past this
// file system: the kill rows of the end-to-end tests cover them.)
#include <cerrno>
#include <ostream>

#include "plugins/sqlite/engine/secret/SecretChangeIntent.h"
#include "plugins/sqlite/engine/secret/UtilsSecret.h"
#include "tests/plugins/sqlite/engine/ZipFixture.h"
#include "tests/plugins/sqlite/plugin/CrashSweepSupport.h"

namespace {

using namespace crash_sweep;
using Strays = std::vector<std::string>;

// One operation: the state it starts from, the operation, and what a new
// plugin must find after the power went.
struct SweepRow {
    // The row's label, which also becomes the instantiated test's name.
    const char* name;
    // Builds the starting state. It runs before recording restarts, so its own file calls never
    // become stop points.
    void (*arrange)(CrashSweepDevice&);
    // The operation under the sweep. Its file-system calls are recorded and become stop points.
    void (*act)(CrashSweepDevice&);
    // Judges what a newly loaded plugin finds; the Cut decides whether the state before is still
    // allowed.
    void (*check)(CrashSweepDevice&, Cut);
};

// Lets googletest print a row by its name in failure messages.
void PrintTo(const SweepRow& row, std::ostream* out) { *out << row.name; }

// The state before or the state after; only the one after once the operation answered.
void expectBeforeOrAfter(const std::string& what, const std::string& found, const std::string& before,
                         const std::string& after, Cut cut) {
    // Once the operation has answered, only the state it reported counts.
    if (cut == Cut::afterTheAnswer) {
        EXPECT_EQ(found, after) << what << " once the operation answered";
        return;
    }
    EXPECT_TRUE(found == before || found == after)
        << what << " is \"" << found << "\": neither \"" << before << "\" nor \"" << after << "\"";
}

// getDatabaseList names exactly the databases whose files are there.
void expectListed(CrashSweepDevice& t, const std::vector<std::string>& databases) {
    // Only databases whose files exist in databaseFolder() are expected. A run stopped before a
    // file appeared therefore expects that file to be unlisted.
    std::vector<std::string> present;
    for (const std::string& database : databases) {
        if (fs::exists(t.databaseFolder() / fileOf(database))) present.push_back(fileOf(database));
    }
    // The expected list is sorted, so the plugin's list must come back in name order.
    std::sort(present.begin(), present.end());
    EXPECT_EQ(t.databaseList(), present);
}

// The rows of the file, then those of its log.
std::vector<std::string> joined(std::vector<std::string> rows, const std::vector<std::string>& more) {
    // The vector is taken by value and extended. {"a1","a2"} joined with {"a-log1","a-log2"} gives
    // all four in that order, the order found() reads by rowid.
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

// {"x","y"} gives {"xSQLite.db","ySQLite.db"}.
std::vector<std::string> filesOf(const std::vector<std::string>& databases) {
    std::vector<std::string> files;
    for (const std::string& database : databases) files.push_back(fileOf(database));
    return files;
}

// Bytes of a database made for the occasion (a download, an archive entry).
std::string bytesOfDatabase(CrashSweepDevice& t, const std::string& name, const std::vector<std::string>& rows,
                            const std::vector<std::string>& rowsInLog = {}) {
    // The database is made under root/made, apart from the folders the plugin reads.
    const fs::path file = t.root / "made" / name;
    t.makeDatabase(file, rows, rowsInLog);
    // Only the main file's bytes are returned; archiveOf reads the log beside it separately.
    return engine_test::readTextFile(file);
}

std::vector<ZipFixtureEntry> archiveOf(CrashSweepDevice& t, const std::string& name,
                                       const std::vector<std::string>& rows,
                                       const std::vector<std::string>& rowsInLog = {}) {
    const std::string database = bytesOfDatabase(t, name, rows, rowsInLog);
    // When there are log rows, the archive carries the log next to the database, so the rows in it
    // must survive extraction.
    std::vector<ZipFixtureEntry> entries{zipFile(name, database)};
    if (!rowsInLog.empty()) {
        // The log is read from the made file's name plus "-wal", beside it in root/made.
        entries.push_back(zipFile(name + "-wal", engine_test::readTextFile(t.root / "made" / (name + "-wal"))));
    }
    return entries;
}

std::string zipBytes(CrashSweepDevice& t, const std::vector<ZipFixtureEntry>& entries) {
    const fs::path archive = t.root / "made" / "archive.zip";
    // The archive is written to root/made/archive.zip and read back as the bytes to serve.
    writeZip(archive, entries);
    return engine_test::readTextFile(archive);
}

// The description of a plain database `name` whose table t holds the rows (ids 1...).
std::string describedDatabase(const std::string& name, const std::vector<std::string>& rows, bool overwrite) {
    nlohmann::json values = nlohmann::json::array();
    // Each row becomes [id, v] with ids from 1, so {"n1","n2"} gives [[1,"n1"],[2,"n2"]].
    for (std::size_t i = 0; i < rows.size(); ++i) values.push_back({i + 1, rows[i]});
    return nlohmann::json{{"database", name},
                          {"version", 1},
                          {"encrypted", false},
                          {"mode", "full"},
                          {"overwrite", overwrite},
                          {"tables",
                           {{{"name", "t"},
                             {"schema", {{{"column", "id"}, {"value", "INTEGER PRIMARY KEY NOT NULL"}},
                                         {{"column", "v"}, {"value", "TEXT"}}}},
                             {"values", values}}}}}
        .dump();
}

// ---- the load-time move into iosDatabaseLocation --------------------------

const auto aRows = rowsNamed("a", 2), aLogRows = rowsNamed("a-log", 2), bRows = rowsNamed("b", 2),
           cRows = rowsNamed("c", 2);

// Three databases sit in Documents, and only a has log rows. Library's entries are remembered
// before the move, so the check can tell apart what the move left there.
const SweepRow loadTimeMove{
    "LoadTimeMoveIntoTheConfiguredFolder",
    [](CrashSweepDevice& t) {
        t.makeDatabase(t.documents() / "aSQLite.db", aRows, aLogRows);
        t.makeDatabase(t.documents() / "bSQLite.db", bRows);
        t.makeDatabase(t.documents() / "cSQLite.db", cRows);
        t.remember(t.library());
    },
    [](CrashSweepDevice& t) {
        // settings keeps this value, so the plugin that restart() loads after a stop sees the same
        // location and finishes the move.
        t.settings["iosDatabaseLocation"] = "Library/db";
        t.makePlugin(t.settings);
    },
    // The next start finishes the move: every database is in the folder.
    [](CrashSweepDevice& t, Cut) {
        EXPECT_EQ(CrashSweepDevice::strays(t.documents(), {}), Strays{}) << "left in Documents";
        // Library may hold only what it held before, plus the new db folder.
        std::vector<std::string> library = t.rememberedNames(t.library());
        library.push_back("db");
        EXPECT_EQ(CrashSweepDevice::strays(t.library(), library), Strays{}) << "working folders in Library";
        // databaseFolder() now resolves to Library/db, so a, b and c must be found there.
        EXPECT_EQ(CrashSweepDevice::strays(t.databaseFolder(), filesOf({"a", "b", "c"})), Strays{});
        expectListed(t, {"a", "b", "c"});
        EXPECT_EQ(t.found("a"), shown(joined(aRows, aLogRows)));
        EXPECT_EQ(t.found("b"), shown(bRows));
        EXPECT_EQ(t.found("c"), shown(cRows));
    },
};

// ---- migrations from Library/old ---------------------------------------------

const auto xRows = rowsNamed("x", 2), xLogRows = rowsNamed("x-log", 2), yRows = rowsNamed("y", 2);
// x reads as "x1 x2 x-log1 x-log2", its log rows included.
const std::string xShown = shown(joined(xRows, xLogRows));

fs::path oldFolder(const CrashSweepDevice& t) { return t.library() / "old"; }

// x.db has rows in its log and y.db has none. The folder is remembered so sourceState can compare
// later.
void arrangeOldDatabases(CrashSweepDevice& t) {
    t.makeDatabase(oldFolder(t) / "x.db", xRows, xLogRows);
    t.makeDatabase(oldFolder(t) / "y.db", yRows);
    t.remember(oldFolder(t));
}

const BridgeObject fromOldFolder{{"folderPath", "Library/old"}};

void expectNoStrayFilesOfTheMigration(CrashSweepDevice& t) {
    // Only the two sources and their companions may remain in Library/old.
    EXPECT_EQ(CrashSweepDevice::strays(oldFolder(t), {"x.db", "y.db"}), Strays{}) << "in Library/old";
    EXPECT_EQ(CrashSweepDevice::strays(t.documents(), filesOf({"x", "y"})), Strays{}) << "in Documents";
    expectListed(t, {"x", "y"});
}

// A copy must leave its sources untouched whenever it stops; each target is either absent or
// whole.
const SweepRow copyWithSuffix{
    "AddSQLiteSuffix",
    arrangeOldDatabases,
    [](CrashSweepDevice& t) { t.outcome("addSQLiteSuffix", fromOldFolder); },
    [](CrashSweepDevice& t, Cut cut) {
        expectNoStrayFilesOfTheMigration(t);
        EXPECT_EQ(t.sourceState(oldFolder(t), "x.db"), "kept");
        EXPECT_EQ(t.sourceState(oldFolder(t), "y.db"), "kept");
        expectBeforeOrAfter("x", t.found("x"), absent, xShown, cut);
        expectBeforeOrAfter("y", t.found("y"), absent, shown(yRows), cut);
    },
};

// A moved database: its source and its target, "kept"/"gone" and the rows found.
void expectMovedOrNot(CrashSweepDevice& t, const std::string& database, const std::string& rows, Cut cut) {
    // x moved in full reads "gone, x1 x2 x-log1 x-log2". A move not yet begun reads "kept,
    // absent".
    const std::string source = t.sourceState(oldFolder(t), database + ".db");
    const std::string target = t.found(database);
    const std::string state = source + ", " + target;
    if (cut == Cut::afterTheAnswer) {
        EXPECT_EQ(state, "gone, " + rows) << database;
        return;
    }
    // A copy in place whose source is still there is kept by the next
    // migrations, the source left for deleteOldDatabases.
    EXPECT_TRUE(state == "kept, " + absent || state == "gone, " + rows || state == "kept, " + rows)
        << database << ": source " << source << ", target " << target;
}

// A move allows source and target to exist together only while the operation has not answered.
const SweepRow moveWithSuffix{
    "MoveDatabasesAndAddSuffix",
    arrangeOldDatabases,
    [](CrashSweepDevice& t) { t.outcome("moveDatabasesAndAddSuffix", fromOldFolder); },
    [](CrashSweepDevice& t, Cut cut) {
        expectNoStrayFilesOfTheMigration(t);
        expectMovedOrNot(t, "x", xShown, cut);
        expectMovedOrNot(t, "y", shown(yRows), cut);
    },
};

// The copies are made in arrange, so only the deletion is swept. The Documents copies must be
// whole in every case.
const SweepRow deleteOldDatabases{
    "DeleteOldDatabases",
    [](CrashSweepDevice& t) {
        arrangeOldDatabases(t);
        // ASSERT here leaves only the lambda; the fixture's HasFatalFailure check then ends the
        // test.
        ASSERT_EQ(t.outcome("addSQLiteSuffix", fromOldFolder), "resolved");
    },
    [](CrashSweepDevice& t) { t.outcome("deleteOldDatabases", fromOldFolder); },
    [](CrashSweepDevice& t, Cut cut) {
        expectNoStrayFilesOfTheMigration(t);
        expectBeforeOrAfter("source x.db", t.sourceState(oldFolder(t), "x.db"), "kept", "gone", cut);
        expectBeforeOrAfter("source y.db", t.sourceState(oldFolder(t), "y.db"), "kept", "gone", cut);
        // The targets must read their full rows whether or not the sources are gone.
        EXPECT_EQ(t.found("x"), xShown);
        EXPECT_EQ(t.found("y"), shown(yRows));
    },
};

// ---- files brought in: shipped, downloaded --------------------------------------

const auto sOld = rowsNamed("s-old", 2), sOldLog = rowsNamed("s-old-log", 2), sNew = rowsNamed("s-new", 2),
           wOld = rowsNamed("w-old", 2), wNew = rowsNamed("w-new", 2), wNewLog = rowsNamed("w-new-log", 2);

// s is a plain database and pack.zip an archive of w.db with its log. Older s (with log rows) and
// w sit in Documents. Assets are remembered so the check can confirm the copy never touched them.
const SweepRow copyFromAssets{
    "CopyFromAssets",
    [](CrashSweepDevice& t) {
        t.makeDatabase(t.assets() / "s.db", sNew);
        writeZip(t.assets() / "pack.zip", archiveOf(t, "w.db", wNew, wNewLog));
        t.makeDatabase(t.documents() / "sSQLite.db", sOld, sOldLog);
        t.makeDatabase(t.documents() / "wSQLite.db", wOld);
        t.remember(t.assets());
    },
    [](CrashSweepDevice& t) { t.outcome("copyFromAssets", {{"overwrite", true}}); },
    [](CrashSweepDevice& t, Cut cut) {
        EXPECT_EQ(CrashSweepDevice::strays(t.documents(), filesOf({"s", "w"})), Strays{});
        expectListed(t, {"s", "w"});
        EXPECT_EQ(t.sourceState(t.assets(), "s.db"), "kept");
        EXPECT_EQ(t.sourceState(t.assets(), "pack.zip"), "kept");
        // The old s's log rows must not be read together with the new file.
        expectBeforeOrAfter("s", t.found("s"), shown(joined(sOld, sOldLog)), shown(sNew), cut);
        expectBeforeOrAfter("w", t.found("w"), shown(wOld), shown(joined(wNew, wNewLog)), cut);
    },
};

// A copy whose placing renames failed for good left its record (the old
// file's log already gone); the next copy of that file finishes it first.
const auto sNewer = rowsNamed("s-newer", 2);

const SweepRow copyFromAssetsOverAStoppedCopy{
    "CopyFromAssetsOverACopyThatStopped",
    [](CrashSweepDevice& t) {
        t.makeDatabase(t.assets() / "s.db", sNew);
        t.makeDatabase(t.documents() / "sSQLite.db", sOld, sOldLog);
        // Every rename of a path containing sSQLite.db fails from here on, so the first copy
        // cannot place its file and has to fail.
        t.disk->inject(FileFault(FileOperation::rename, EIO).onPathsContaining("sSQLite.db").andLaterCalls());
        ASSERT_NE(t.outcome("copyFromAssets", {{"overwrite", true}}), "resolved");
        t.disk->clearFaults();
        // Opening s now reports the stopped replacement, which proves the record was left behind.
        const std::string meanwhile = t.found("s");
        ASSERT_NE(meanwhile.find("a replacement of its files stopped part-way"), std::string::npos) << meanwhile;
        // The shipped s.db is replaced by one with newer rows, so the swept copy can be told apart
        // from the copy it finishes first.
        fs::remove(t.assets() / "s.db");
        t.makeDatabase(t.assets() / "s.db", sNewer);
    },
    [](CrashSweepDevice& t) { t.outcome("copyFromAssets", {{"overwrite", true}}); },
    [](CrashSweepDevice& t, Cut cut) {
        EXPECT_EQ(CrashSweepDevice::strays(t.documents(), {"sSQLite.db"}), Strays{});
        expectListed(t, {"s"});
        // The state before is the finished first copy (sNew), not the original sOld with its log.
        expectBeforeOrAfter("s", t.found("s"), shown(sNew), shown(sNewer), cut);
    },
};

const auto dOld = rowsNamed("d-old", 2), dOldLog = rowsNamed("d-old-log", 2), dNew = rowsNamed("d-new", 2);

const SweepRow downloadDatabase{
    "GetFromHTTPRequestOfADatabase",
    [](CrashSweepDevice& t) {
        // The server hands out a database made here, with no log rows.
        t.server.route("/d.db", LocalHttpServer::ok(bytesOfDatabase(t, "d.db", dNew)));
        t.makeDatabase(t.documents() / "dSQLite.db", dOld, dOldLog);
    },
    [](CrashSweepDevice& t) { t.answerOf("getFromHTTPRequest", {{"url", t.server.url("/d.db")}}); },
    [](CrashSweepDevice& t, Cut cut) {
        EXPECT_EQ(CrashSweepDevice::strays(t.documents(), {"dSQLite.db"}), Strays{});
        // The download's temporary files must not outlive a stop.
        EXPECT_EQ(CrashSweepDevice::strays(t.temporary(), {}), Strays{}) << "in the temporary folder";
        expectListed(t, {"d"});
        expectBeforeOrAfter("d", t.found("d"), shown(joined(dOld, dOldLog)), shown(dNew), cut);
    },
};

const auto eOld = rowsNamed("e-old", 2), eNew = rowsNamed("e-new", 2), eNewLog = rowsNamed("e-new-log", 2),
           fNew = rowsNamed("f-new", 2);

const SweepRow downloadArchive{
    "GetFromHTTPRequestOfAnArchive",
    [](CrashSweepDevice& t) {
        std::vector<ZipFixtureEntry> entries = archiveOf(t, "e.db", eNew, eNewLog);
        // front() is f.db's only entry, since f has no log rows.
        entries.push_back(archiveOf(t, "f.db", fNew).front());
        t.server.route("/pack.zip", LocalHttpServer::ok(zipBytes(t, entries)));
        t.makeDatabase(t.documents() / "eSQLite.db", eOld);
    },
    [](CrashSweepDevice& t) { t.answerOf("getFromHTTPRequest", {{"url", t.server.url("/pack.zip")}}); },
    [](CrashSweepDevice& t, Cut cut) {
        EXPECT_EQ(CrashSweepDevice::strays(t.documents(), filesOf({"e", "f"})), Strays{});
        EXPECT_EQ(CrashSweepDevice::strays(t.temporary(), {}), Strays{}) << "in the temporary folder";
        expectListed(t, {"e", "f"});
        expectBeforeOrAfter("e", t.found("e"), shown(eOld), shown(joined(eNew, eNewLog)), cut);
        // f did not exist before, so absent is its state before.
        expectBeforeOrAfter("f", t.found("f"), absent, shown(fNew), cut);
    },
};

// ---- imports -------------------------------------------------------------------

const auto nwRows = rowsNamed("n", 3), imOld = rowsNamed("i-old", 2), imNew = rowsNamed("i-new", 3);

const SweepRow importIntoANewName{
    "ImportFromJsonIntoANewName",
    [](CrashSweepDevice&) {},
    [](CrashSweepDevice& t) { t.outcome("importFromJson", {{"jsonstring", describedDatabase("nw", nwRows, false)}}); },
    [](CrashSweepDevice& t, Cut cut) {
        EXPECT_EQ(CrashSweepDevice::strays(t.documents(), {"nwSQLite.db"}), Strays{});
        expectListed(t, {"nw"});
        // isDatabase must agree with whether the file is actually there.
        const BridgeObject isDatabase = t.resolved("isDatabase", {{"database", "nw"}});
        const bool listed = fs::exists(t.documents() / "nwSQLite.db");
        EXPECT_EQ(isDatabase.at("result"), BridgeValue(listed));
        expectBeforeOrAfter("nw", t.found("nw"), absent, shown(nwRows), cut);
    },
};

const SweepRow overwritingImport{
    "ImportFromJsonOverAnOldDatabase",
    [](CrashSweepDevice& t) {
        // The old database is imported in arrange, so the swept import replaces it with overwrite
        // set.
        ASSERT_EQ(t.outcome("importFromJson", {{"jsonstring", describedDatabase("im", imOld, true)}}), "resolved");
    },
    [](CrashSweepDevice& t) { t.outcome("importFromJson", {{"jsonstring", describedDatabase("im", imNew, true)}}); },
    [](CrashSweepDevice& t, Cut cut) {
        EXPECT_EQ(CrashSweepDevice::strays(t.documents(), {"imSQLite.db"}), Strays{});
        expectListed(t, {"im"});
        expectBeforeOrAfter("im", t.found("im"), shown(imOld), shown(imNew), cut);
    },
};

// ---- the versioned upgrade and its restore ----------------------------------------

const auto upRows = rowsNamed("u", 2), upLogRows = rowsNamed("u-log", 2);

UpgradeEntries upgradesTo3(bool version3Fails) {
    // With version3Fails, the third step inserts into a table that does not exist, so the upgrade
    // fails after version 2's statements were run.
    const char* third = version3Fails ? "INSERT INTO nowhere VALUES (3);" : "CREATE TABLE v3(a);";
    return {{2, BridgeObject{{"statements", BridgeArray{"CREATE TABLE v2(a);", "INSERT INTO t(v) VALUES ('u-v2');"}}}},
            {3, BridgeObject{{"statements", BridgeArray{third}}}}};
}

void openAtVersion3(CrashSweepDevice& t, bool version3Fails) {
    // The upgrades are registered on the plugin object directly. The bridge outcomes are ignored
    // here and left to the check.
    t.plugin->addVersionUpgrades("up", upgradesTo3(version3Fails));
    t.outcome("createConnection", {{"database", "up"}, {"version", 3}});
    t.outcome("open", {{"database", "up"}});
    t.outcome("closeConnection", {{"database", "up"}});
}

// Opened without upgrade statements: "version: tables: rows".
std::string upgradeState(CrashSweepDevice& t) {
    // The result joins user_version, then the table names in sorted order, then t's rows.
    EXPECT_EQ(CrashSweepDevice::strays(t.documents(), {"upSQLite.db"}), Strays{}) << "a backup or a working file";
    expectListed(t, {"up"});
    const std::string rows = t.found("up");
    const auto values = t.valuesOf(
        "up", false,
        {"PRAGMA user_version;", "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master ORDER BY name);"});
    return values[0] + ": " + values[1] + ": " + rows;
}

// Reads "1: t: u1 u2 u-log1 u-log2".
const std::string atVersion1 = "1: t: " + shown(joined(upRows, upLogRows));
// Reads "3: t,v2,v3: u1 u2 u-log1 u-log2 u-v2".
const std::string atVersion3 = "3: t,v2,v3: " + shown(joined(upRows, upLogRows)) + " u-v2";

void arrangeUpAtVersion1(CrashSweepDevice& t) {
    t.makeDatabase(t.documents() / "upSQLite.db", upRows, upLogRows, "", 1);
}

const SweepRow upgrade{
    "UpgradeToVersion3",
    arrangeUpAtVersion1,
    [](CrashSweepDevice& t) { openAtVersion3(t, false); },
    [](CrashSweepDevice& t, Cut cut) { expectBeforeOrAfter("up", upgradeState(t), atVersion1, atVersion3, cut); },
};

// Version 2 is committed when version 3 fails: the backup is written back.
const SweepRow failedUpgrade{
    "UpgradeFailingAtVersion3AndItsRestore",
    arrangeUpAtVersion1,
    [](CrashSweepDevice& t) { openAtVersion3(t, true); },
    [](CrashSweepDevice& t, Cut) { EXPECT_EQ(upgradeState(t), atVersion1); },
};

// A start finds the backup of an upgrade that a kill cut short after version 2.
const SweepRow restoreAtStart{
    "RestoreAtStartOfAnInterruptedUpgrade",
    [](CrashSweepDevice& t) {
        // All four rows go into the main file with no log, so the backup copied below holds them
        // too.
        t.makeDatabase(t.documents() / "upSQLite.db", joined(upRows, upLogRows), {}, "", 1);
        // The backup sits beside the database, still at version 1.
        fs::copy_file(t.documents() / "upSQLite.db", t.documents() / "backup-upSQLite.db");
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open((t.documents() / "upSQLite.db").c_str(), &raw), SQLITE_OK);
        SqliteHandle db(raw);
        // The live file is brought to what version 2 leaves behind, as an upgrade killed right
        // after it would leave it.
        ASSERT_EQ(sqlite3_exec(db.get(),
                               "CREATE TABLE v2(a); INSERT INTO t(v) VALUES ('u-v2'); PRAGMA user_version = 2;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    },
    [](CrashSweepDevice& t) { t.makePlugin(t.settings); },
    [](CrashSweepDevice& t, Cut) { EXPECT_EQ(upgradeState(t), atVersion1); },
};

// ---- in-place conversion and re-keying -----------------------------------------------

const auto enRows = rowsNamed("e", 2), enLogRows = rowsNamed("e-log", 2);
// SQLite's 16-byte file header, zero byte included; a plain database starts with it.
const std::string plainHeader("SQLite format 3\0", 16);

bool isPlain(const fs::path& file) { return engine_test::readTextFile(file).substr(0, 16) == plainHeader; }

void convert(CrashSweepDevice& t, const std::string& database, const char* mode) {
    // The mode picks the conversion; the outcomes are ignored here and left to the check.
    t.outcome("createConnection", {{"database", database}, {"encrypted", true}, {"mode", mode}});
    t.outcome("open", {{"database", database}});
    t.outcome("closeConnection", {{"database", database}});
}

// "plain: rows" or "encrypted: rows", opened as it is.
std::string conversionState(CrashSweepDevice& t, const std::string& database) {
    EXPECT_EQ(CrashSweepDevice::strays(t.documents(), {fileOf(database)}), Strays{}) << "a working file";
    expectListed(t, {database});
    // A plain file is opened plain, and any other with the stored passphrase.
    const bool plain = isPlain(t.documents() / fileOf(database));
    return std::string(plain ? "plain: " : "encrypted: ") + t.found(database, !plain);
}

void storeOldKey(CrashSweepDevice& t) {
    // The keychain holds oldKey before any conversion or change.
    ASSERT_EQ(t.outcome("setEncryptionSecret", {{"passphrase", oldKey}}), "resolved");
}

const SweepRow encryption{
    "OpenInModeEncryption",
    [](CrashSweepDevice& t) {
        storeOldKey(t);
        // A plain database with log rows, to be converted in mode encryption.
        t.makeDatabase(t.documents() / "enSQLite.db", enRows, enLogRows);
    },
    [](CrashSweepDevice& t) { convert(t, "en", "encryption"); },
    [](CrashSweepDevice& t, Cut cut) {
        const std::string rows = shown(joined(enRows, enLogRows));
        expectBeforeOrAfter("en", conversionState(t, "en"), "plain: " + rows, "encrypted: " + rows, cut);
    },
};

const SweepRow decryption{
    "OpenInModeDecryption",
    [](CrashSweepDevice& t) {
        storeOldKey(t);
        // The database is keyed with oldKey, the passphrase the keychain holds.
        t.makeDatabase(t.documents() / "enSQLite.db", enRows, enLogRows, oldKey);
    },
    [](CrashSweepDevice& t) { convert(t, "en", "decryption"); },
    [](CrashSweepDevice& t, Cut cut) {
        const std::string rows = shown(joined(enRows, enLogRows));
        expectBeforeOrAfter("en", conversionState(t, "en"), "encrypted: " + rows, "plain: " + rows, cut);
    },
};

const auto pRows = rowsNamed("p", 2), pLogRows = rowsNamed("p-log", 2), qRows = rowsNamed("q", 2);

const SweepRow changeSecret{
    "ChangeEncryptionSecret",
    [](CrashSweepDevice& t) {
        storeOldKey(t);
        // Both files are keyed with oldKey; only p has log rows.
        t.makeDatabase(t.documents() / "pSQLite.db", pRows, pLogRows, oldKey);
        t.makeDatabase(t.documents() / "qSQLite.db", qRows, {}, oldKey);
    },
    [](CrashSweepDevice& t) {
        t.outcome("changeEncryptionSecret", {{"passphrase", newKey}, {"oldpassphrase", oldKey}});
    },
    // Both files open with the one passphrase the keychain holds.
    [](CrashSweepDevice& t, Cut cut) {
        EXPECT_EQ(CrashSweepDevice::strays(t.documents(), filesOf({"p", "q"})), Strays{}) << "a working file";
        expectListed(t, {"p", "q"});
        // No change may still be pending once a new plugin has loaded.
        EXPECT_FALSE(SecretChangeIntentStore::load(keychainAccount).has_value()) << "a change left pending";
        // Either passphrase may be stored while the operation runs, but only newKey once it has
        // answered.
        expectBeforeOrAfter("the stored passphrase", UtilsSecret::getStoredPassphrase(keychainAccount), oldKey, newKey,
                            cut);
        // Both files must open with whichever passphrase is stored, so the files and the keychain
        // always change together.
        EXPECT_EQ(t.found("p", true), shown(joined(pRows, pLogRows)));
        EXPECT_EQ(t.found("q", true), shown(qRows));
    },
};

// ---- the sweep -----------------------------------------------------------------

class CrashSweepTest : public CrashSweepDevice, public ::testing::WithParamInterface<SweepRow> {
protected:
    // The row's state, counted as durable; the calls are recorded from here.
    void arrange(const SweepRow& row) {
        row.arrange(*this);
        // forgetUnsynced counts the arranged state as durable, so a later power cut cannot take it
        // away.
        disk->forgetUnsynced();
        // Recording restarts here, so only act's calls become stop points.
        recorder->restart();
    }

    std::string shownPath(const fs::path& path) const {
        // Paths are shown relative to root, and an empty path shows as "".
        return path.empty() ? std::string() : path.lexically_relative(root).string();
    }

    // "rename #2 (Documents/.x.part-Ab12Cd -> Documents/x)".
    std::string shownCall(const RecordedFileCall& call) const {
        std::string text = std::string(fileOperationName(call.operation)) + " #" +
                           std::to_string(call.nthOfItsKind) + " (" + shownPath(call.path);
        if (!call.otherPath.empty()) text += " -> " + shownPath(call.otherPath);
        return text + ")";
    }
};

// A first pass without a fault records the calls. Then each call that changes the disk is replayed
// twice, once as a power cut and once as a kill, each time on a new device.
TEST_P(CrashSweepTest, APowerCutOrAKillAtAnyCallLeavesEachDatabaseTheOldOrTheNewOneWhole) {
    const SweepRow& row = GetParam();
    std::vector<RecordedFileCall> stopPoints;
    {
        SCOPED_TRACE("without a fault, the power going once the operation answered");
        arrange(row);
        // A fatal failure while arranging ends the whole test, since the rows below would start
        // from a wrong state.
        if (HasFatalFailure()) return;
        row.act(*this);
        for (const RecordedFileCall& call : recorder->calls()) {
            // Only calls that change the disk or make it durable become stop points.
            if (call.changesDisk) stopPoints.push_back(call);
        }
        // restart() defaults to a power cut, so what the operation reported must already be
        // durable.
        restart();
        row.check(*this, Cut::afterTheAnswer);
    }
    for (std::size_t index = 0; index < stopPoints.size(); ++index) {
        const RecordedFileCall& call = stopPoints[index];
        for (const Stop stop : {Stop::powerCut, Stop::kill}) {
            SCOPED_TRACE(std::string(stop == Stop::powerCut ? "power cut" : "kill") + " at call " +
                         std::to_string(index + 1) + " of " + std::to_string(stopPoints.size()) +
                         " that change the disk: " + shownCall(call));
            // A fresh device replays arrange and act, so the recorded nthOfItsKind should point at
            // the same call again.
            newDevice();
            arrange(row);
            if (HasFatalFailure()) return;
            // From this call on nothing reaches the disk.
            disk->inject(FileFault(call.operation, EIO, call.nthOfItsKind).andPowerCut());
            row.act(*this);
            // If the fault was never reached, act took a different path than in the first pass.
            EXPECT_TRUE(disk->poweredOff()) << "the operation never made this call";
            // A kill restarts without simulateCrash, keeping every call made before the stop.
            restart(stop);
            row.check(*this, Cut::during);
        }
    }
}

// Each row becomes one instantiated test.
const SweepRow sweepRows[] = {
    loadTimeMove,     copyWithSuffix,     moveWithSuffix,     deleteOldDatabases, copyFromAssets,
    copyFromAssetsOverAStoppedCopy,       downloadDatabase,   downloadArchive,    importIntoANewName,
    overwritingImport, upgrade,           failedUpgrade,      restoreAtStart,     encryption,
    decryption,       changeSecret,
};

// Test names come from the rows, for example
// Operations/CrashSweepTest.APowerCutOrAKillAtAnyCallLeavesEachDatabaseTheOldOrTheNewOneWhole/UpgradeToVersion3.
INSTANTIATE_TEST_SUITE_P(Operations, CrashSweepTest, ::testing::ValuesIn(sweepRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
