// Over the transport: a database name that would be taken for an upgrade
// backup ("backup-" + another database's file) is refused wherever the web
// application names a database or brings one in, and nothing is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/plugins/sqlite/engine/ZipFixture.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/FileTree.h"
#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Every name below the folder, with its sub-folders, sorted.
std::vector<std::string> everythingIn(const fs::path& folder) {
    // A folder that does not exist gives an empty list instead of letting the recursive iterator
    // throw, so a folder no call ever made compares equal before and after.
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(entry.path().lexically_relative(folder).string());
    // The directory iterator's order is unspecified, so sorting is what lets two listings of the
    // same tree compare equal.
    std::sort(names.begin(), names.end());
    return names;
}

// Builds the exact rejection text expected from the program, with the prefix naming the refusing
// method: refusalOf("CreateConnection: ", "backup-x") gives CreateConnection: Database name
// "backup-x" is not allowed: names beginning with "backup-" are kept for upgrade backups.
std::string refusalOf(const std::string& prefix, const std::string& name) {
    return prefix + "Database name \"" + name +
           "\" is not allowed: names beginning with \"backup-\" are kept for upgrade backups";
}

// An import description of one unencrypted full-mode database whose table t has one TEXT column v
// and one row "imported"; only the database name varies between uses, so a refusal can come only
// from that name.
json description(const std::string& database) {
    return {{"database", database},
            {"version", 1},
            {"encrypted", false},
            {"mode", "full"},
            {"tables",
             {{{"name", "t"}, {"schema", {{{"column", "v"}, {"value", "TEXT"}}}}, {"values", {{"imported"}}}}}}};
}

// Shared by the parametrized and the plain tests. root(), assets() and oldFolder() are public
// because the arrange lambdas outside the class write files there.
class SqliteBackupNamesE2E : public DeviceRootTest {
public:
    SqliteBackupNamesE2E() : DeviceRootTest("pellora-backup-names-e2e-") {}

    fs::path root() const { return root_; }
    // Where the copyFromAssets entries write their shipped databases and archive before the
    // program starts.
    fs::path assets() const { return root_ / "device/bundle/public/assets/databases"; }
    // The calls name this folder by its path under device/home, "Library/old"; the parametrized
    // test compares its listing before and after each call.
    fs::path oldFolder() const { return root_ / "device/home/Library/old"; }

protected:
    // Returns the whole answer, error or result, so refusals can be compared by rejection() as
    // well as results read.
    json call(const std::string& method, const json& params = json::object()) {
        return program_->call("PelloraSQLite." + method, params);
    }
    json ok(const std::string& method, const json& params) {
        const json answer = call(method, params);
        // A non-fatal expectation: an error answer is reported with the method and the dump, and
        // the test carries on with a null result.
        EXPECT_FALSE(answer.contains("error")) << method << ": " << answer.dump();
        // A missing result member yields null JSON rather than throwing.
        return answer.value("result", json());
    }
    json valuesOf(const std::string& database, const std::string& statement) {
        // Runs the statement with no bound values and returns only its values array.
        return ok("query", {{"database", database}, {"statement", statement}, {"values", json::array()}})["values"];
    }
};

// One way in for a database name, the refusal it must give, and what it needs on disk first.
struct Entry {
    // Used by PrintTo and as the instance name in the test report, so it must be unique and a
    // valid test name.
    const char* name;
    // Runs before the program starts, so shipped files, migration sources and server routes exist
    // from its start.
    std::function<void(SqliteBackupNamesE2E&, LocalHttpServer&)> arrange;
    std::string method;
    // A function of the server because URLs need the server's address, which is known only once
    // the test has made it.
    std::function<json(LocalHttpServer&)> params;
    // The exact rejection text; prefixes differ per method, and the two migration methods repeat
    // theirs.
    std::string refusal;
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const Entry& entry, std::ostream* out) { *out << entry.name; }

// For entries whose refusal comes from the call's parameters alone.
const auto nothing = [](SqliteBackupNamesE2E&, LocalHttpServer&) {};

// Captures the file list by value so the returned arrange function stays valid after the entries
// array is built; each list pairs an acceptable name with a backup-named one.
const auto shipped = [](const std::vector<std::pair<std::string, std::string>>& files) {
    return [files](SqliteBackupNamesE2E& test, LocalHttpServer&) {
        // "backup-xSQLite.db" already has the suffix, so the refusal must hold whether or not the
        // name would be changed on copying.
        for (const auto& [name, bytes] : files) writeFileMakingFolders(test.assets() / name, bytes);
    };
};

const auto shippedArchive = [](SqliteBackupNamesE2E& test, LocalHttpServer&) {
    // Made first because writeZip is given a path inside the assets folder directly, unlike
    // writeFileMakingFolders above.
    fs::create_directories(test.assets());
    // The backup-named entry sits in a sub-folder of the archive, and the expected refusal names
    // it with that path, "sub/backup-y.db".
    writeZip(test.assets() / "pack.zip", {zipFile("ok.db", "fine"), zipFile("sub/backup-y.db", "taken for a backup")});
};

const auto toMigrate = [](SqliteBackupNamesE2E& test, LocalHttpServer&) {
    // The migration source holds one ordinary and one backup-named database; since the folder
    // listings must not change, a.db is not moved either when the call is refused.
    writeFileMakingFolders(test.oldFolder() / "a.db", "old a");
    writeFileMakingFolders(test.oldFolder() / "backup-old.db", "old b");
};

const auto served = [](SqliteBackupNamesE2E& test, LocalHttpServer& server) {
    // Both HTTP entries register both routes, but each requests only its own URL.
    server.route("/files/backup-x.db", LocalHttpServer::ok("downloaded"));
    // The archive is built outside the assets folder, so only the server offers it.
    const fs::path archive = test.root() / "pack.zip";
    writeZip(archive, {zipFile("one.db", "first"), zipFile("backup-y.db", "taken for a backup")});
    server.route("/files/pack.zip", LocalHttpServer::ok(fileContent(archive)));
};

// copyFromAssets takes no parameters here; the names it checks come from the shipped files.
json none(LocalHttpServer&) { return json::object(); }

// Each entry is one way a name reaches the plugin: a connection, a JSON description, a shipped
// file or archive entry, a download, or a migration.
const Entry entries[] = {
    {"CreateConnection", nothing, "createConnection", [](LocalHttpServer&) { return json{{"database", "backup-x"}}; },
     refusalOf("CreateConnection: ", "backup-x")},
    {"CreateConnectionReadOnly", nothing, "createConnection",
     [](LocalHttpServer&) { return json{{"database", "backup-x.db"}, {"readonly", true}}; },
     refusalOf("CreateConnection: ", "backup-x.db")},
    {"CreateConnectionInAFolder", nothing, "createConnection",
     [](LocalHttpServer&) { return json{{"database", "sub/backup-x"}}; },
     refusalOf("CreateConnection: ", "sub/backup-x")},
    {"ImportFromJson", nothing, "importFromJson",
     [](LocalHttpServer&) { return json{{"jsonstring", description("backup-x").dump()}}; },
     refusalOf("importFromJson: ", "backup-x")},
    {"IsJsonValid", nothing, "isJsonValid",
     [](LocalHttpServer&) { return json{{"jsonstring", description("backup-x.db").dump()}}; },
     refusalOf("isJsonValid: ", "backup-x.db")},
    {"CopyFromAssets", shipped({{"a.db", "shipped a"}, {"backup-x.db", "shipped b"}}), "copyFromAssets", none,
     refusalOf("copyFromAssets: ", "backup-x.db")},
    {"CopyFromAssetsUnchangedName", shipped({{"a.db", "shipped a"}, {"backup-xSQLite.db", "shipped b"}}),
     "copyFromAssets", none, refusalOf("copyFromAssets: ", "backup-xSQLite.db")},
    {"CopyFromAssetsArchiveEntry", shippedArchive, "copyFromAssets", none,
     refusalOf("copyFromAssets: ", "sub/backup-y.db")},
    {"GetFromHTTPRequest", served, "getFromHTTPRequest",
     [](LocalHttpServer& server) { return json{{"url", server.url("/files/backup-x.db")}}; },
     refusalOf("Download from HTTP failed: ", "backup-x.db")},
    {"GetFromHTTPRequestArchiveEntry", served, "getFromHTTPRequest",
     [](LocalHttpServer& server) { return json{{"url", server.url("/files/pack.zip")}}; },
     refusalOf("Download from HTTP failed: ", "backup-y.db")},
    {"AddSQLiteSuffix", toMigrate, "addSQLiteSuffix",
     [](LocalHttpServer&) { return json{{"folderPath", "Library/old"}}; },
     refusalOf("AddSQLiteSuffix: addSQLiteSuffix: ", "backup-old.db")},
    {"MoveDatabasesAndAddSuffix", toMigrate, "moveDatabasesAndAddSuffix",
     [](LocalHttpServer&) { return json{{"folderPath", "Library/old"}, {"dbNameList", {"backup-old.db", "a.db"}}}; },
     refusalOf("moveDatabasesAndAddSuffix: moveDatabasesAndAddSuffix: ", "backup-old.db")},
};

// Combines the fixture with gtest's parameter interface so that each Entry becomes one instance of
// the test below.
class BackupNameRefusal : public SqliteBackupNamesE2E, public ::testing::WithParamInterface<Entry> {};

TEST_P(BackupNameRefusal, IsRefusedWithItsNameAndNothingIsWritten) {
    const Entry& entry = GetParam();
    LocalHttpServer server;
    // Arranging happens before startOnRoot, so the program sees the shipped and migration files at
    // start.
    entry.arrange(*this, server);
    startOnRoot();
    // The documents folder is made before the snapshot, so the later listing compares against a
    // listing of the same existing folder.
    fs::create_directories(documents());
    const auto documentsBefore = everythingIn(documents());
    const auto migrationBefore = everythingIn(oldFolder());

    // params(server) is only evaluated now, after arrange has registered the routes.
    EXPECT_EQ(rejection(call(entry.method, entry.params(server))), entry.refusal);

    const auto fetched = server.requests();
    // Only the single-file URL is counted: the archive URL has to be fetched, since its refusal
    // names an entry found inside it.
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "/files/backup-x.db"), 0)
        << "a database URL is refused before it is fetched";
    EXPECT_EQ(everythingIn(documents()), documentsBefore);
    EXPECT_EQ(everythingIn(oldFolder()), migrationBefore);
    // No entry may leave a database behind in the list.
    EXPECT_EQ(ok("getDatabaseList", json::object())["values"], json::array());
    // Opening "backup-x" afterwards must still fail because no connection was made under that
    // name.
    EXPECT_EQ(rejection(call("open", {{"database", "backup-x"}})), "Open: Connection to backup-x not available");
    // The refused call must not have produced a second answer that the program logged as dropped.
    EXPECT_EQ(program_->standardError().find("Dropped a second answer"), std::string::npos);
}

// Names each instance after its entry, so a failure is reported as, for instance, the
// CreateConnection instance.
INSTANTIATE_TEST_SUITE_P(EveryEntryPoint, BackupNameRefusal, ::testing::ValuesIn(entries),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SqliteBackupNamesE2E, TheMigrationsTakeTheOtherDatabasesOnceTheNameListLeavesTheBackupNameOut) {
    writeFileMakingFolders(oldFolder() / "a.db", "old a");
    writeFileMakingFolders(oldFolder() / "backup-old.db", "old b");
    startOnRoot();
    // With dbNameList naming only a.db, the backup-named file is left out and the call succeeds
    // with an empty result.
    EXPECT_EQ(ok("addSQLiteSuffix", {{"folderPath", "Library/old"}, {"dbNameList", {"a.db"}}}), json::object());
    // The migrated file carries the SQLite suffix and the source's bytes unchanged.
    EXPECT_EQ(fileContent(documents() / "aSQLite.db"), "old a");
    // Both source files are still listed as migratable, so the backup-named one stayed where it
    // was.
    EXPECT_EQ(ok("getMigratableDbList", {{"folderPath", "Library/old"}})["values"], (json{"a.db", "backup-old.db"}));
    EXPECT_FALSE(fs::exists(documents() / "backup-oldSQLite.db"));
}

TEST_F(SqliteBackupNamesE2E, ADatabaseNamedLikeTheBackupOfNotesNeverReplacesNotes) {
    startOnRoot();
    // A real database with one row is made first, so that the refused names below are exactly the
    // backup of an existing database.
    ok("createConnection", {{"database", "notes"}});
    ok("open", {{"database", "notes"}});
    ok("execute", {{"database", "notes"}, {"statements", "CREATE TABLE t(v); INSERT INTO t VALUES('my notes');"}});
    EXPECT_EQ(rejection(call("createConnection", {{"database", "backup-notes"}})),
              refusalOf("CreateConnection: ", "backup-notes"));
    EXPECT_EQ(rejection(call("importFromJson", {{"jsonstring", description("backup-notes").dump()}})),
              refusalOf("importFromJson: ", "backup-notes"));
    ok("closeConnection", {{"database", "notes"}});
    // Neither refused call may have written the file that would be taken for notes' backup.
    EXPECT_FALSE(fs::exists(documents() / "backup-notesSQLite.db"));
    // Closing the input ends the program; exit code 0 is required before restarting, so the second
    // run reads what the first left on disk.
    program_->closeInput();
    ASSERT_EQ(program_->waitForExit(), 0);

    startOnRoot();
    ok("createConnection", {{"database", "notes"}});
    ok("open", {{"database", "notes"}});
    // The first element of values holds the column names under ios_columns, and each following
    // element is one row.
    EXPECT_EQ(valuesOf("notes", "SELECT v FROM t;"), (json{{{"ios_columns", {"v"}}}, {{"v", "my notes"}}}));
    // The restart must not restore notes from any file.
    EXPECT_EQ(program_->standardError().find("Restoring notesSQLite.db"), std::string::npos);
}

TEST_F(SqliteBackupNamesE2E, AFileOfTheAppNamedLikeABackupButOfNoDatabaseFileIsLeftAloneAtLoad) {
    // Two whole databases the app keeps under names of its own: "app.db" and "backup-app.db".
    startOnRoot();
    // Two databases, current and older, each get one row and are closed, so the program can exit
    // with their files complete.
    for (const auto& [name, value] : {std::pair{"current", "mine"}, std::pair{"older", "my copy"}}) {
        ok("createConnection", {{"database", name}});
        ok("open", {{"database", name}});
        ok("execute", {{"database", name}, {"statements", std::string("CREATE TABLE t(v); INSERT INTO t VALUES('") +
                                                              value + "');"}});
        ok("closeConnection", {{"database", name}});
    }
    program_->closeInput();
    ASSERT_EQ(program_->waitForExit(), 0);
    // Renamed only after exit, so no open connection holds the files; app.db and backup-app.db
    // then lack the SQLite suffix that the plugin's own files carry here.
    fs::rename(documents() / "currentSQLite.db", documents() / "app.db");
    fs::rename(documents() / "olderSQLite.db", documents() / "backup-app.db");
    // The bytes are kept to prove the next start leaves both files untouched.
    const std::string app = fileContent(documents() / "app.db");
    const std::string copy = fileContent(documents() / "backup-app.db");

    startOnRoot();
    // Neither renamed file is listed as a database of the plugin on the next start.
    EXPECT_EQ(ok("getDatabaseList", json::object())["values"], json::array());
    EXPECT_EQ(fileContent(documents() / "app.db"), app);
    EXPECT_EQ(fileContent(documents() / "backup-app.db"), copy);
    // No restore of any kind may be logged at load.
    EXPECT_EQ(program_->standardError().find("Restoring"), std::string::npos);
}

}  // namespace
