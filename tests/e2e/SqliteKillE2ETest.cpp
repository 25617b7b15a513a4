// kill -9 while the database plugin changes whole files with SQLite's own
// writes or at start-up, over the transport: the program is killed at a
// moment marked by the file system (a name appears or leaves, a file is
// read), whatever the machine's speed, and the next start must find every
// database whole where the app opens it, whichever state the kill caught.
//
// The kill follows the event that marks its moment, but the program goes on
// until the signal lands, so a fast step may be over by then: each row looks
// at what the kill left and says, in its failure output and as the test
// properties "killMomentReached" and "killLeft", whether that was the state
// of its moment. The verdict never depends on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "tests/support/FolderWatch.h"
#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

json configuration(json databaseSettings) { return pluginConfiguration("PelloraSQLite", std::move(databaseSettings)); }

const json movedToLibraryDb{{"iosDatabaseLocation", "Library/db"}};

// Rows of a's log: enough that copying the log takes many reads.
constexpr int rowsInLargeLog = 16000;

bool isCompanionName(const std::string& name) {
    for (const char* suffix : {"-wal", "-journal", "-shm"}) {
        if (name.ends_with(suffix)) return true;
    }
    return false;
}

std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    if (!fs::is_directory(folder, error)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The entries as one line, "(none)" for none.
std::string shownEntries(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
    return text.empty() ? "(none)" : text;
}

bool holdsNameStartingWith(const std::vector<std::string>& names, const std::string& start) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return name.starts_with(start); });
}

bool holdsNameContaining(const std::vector<std::string>& names, const std::string& part) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return name.find(part) != std::string::npos; });
}

// Says whether the kill caught its moment, in the failure output (the trace
// this returns) and as a test property.
std::string killReport(bool reached, const std::string& moment, const std::string& found) {
    ::testing::Test::RecordProperty("killMomentReached", reached ? "yes" : "no");
    ::testing::Test::RecordProperty("killLeft", found);
    return std::string(reached ? "the kill caught its moment (" : "the kill came after its moment (") + moment +
           "); it left " + found;
}

class SqliteKillE2E : public DeviceRootTest {
protected:
    SqliteKillE2E() : DeviceRootTest("pellora-kill-e2e-") {}

    fs::path library() const { return root_ / "device/home/Library"; }

    ProgramHarness& start(json databaseSettings = json::object()) {
        ProgramHarness::Options options;
        options.configuration = configuration(std::move(databaseSettings));
        return startOnRoot(std::move(options));
    }

    // Once it answers, the program has made its device's folders.
    ProgramHarness& startAndWaitUntilUp() {
        ProgramHarness& program = start();
        ok("getDatabaseList", json::object());
        return program;
    }

    json ok(const std::string& method, const json& params) { return resolved("PelloraSQLite." + method, params); }

    // Runs the statements with the sqlcipher shell on the file; the shell must succeed.
    void shell(const fs::path& file, const std::string& statements) {
        const ProgramRun run = runSqlcipherShell(file, statements);
        ASSERT_EQ(run.exitCode, 0) << statements << ": " << run.standardError;
    }

    // The values of column x of the statement's rows on the database.
    json column(const std::string& database, const std::string& statement) {
        const json rows = ok("query", {{"database", database}, {"statement", statement}, {"values", json::array()}});
        json values = json::array();
        if (!rows.is_object()) return values;
        for (const auto& row : rows.value("values", json::array())) {
            if (row.contains("x")) values.push_back(row["x"]);
        }
        return values;
    }
};

// ---- the load-time move ---------------------------------------------------------

// Documents holds a (with a large log of committed rows), b and c; the
// program has run once on the root, so Library holds its usual folders.
class LoadTimeMoveKill : public SqliteKillE2E, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        SqliteKillE2E::SetUp();
        startAndWaitUntilUp();
        program_.reset();
        const fs::path a = documents() / "aSQLite.db";
        shell(a, ".dbconfig no_ckpt_on_close on\nPRAGMA journal_mode=WAL;\nCREATE TABLE t(x);\n"
                 "INSERT INTO t VALUES ('a in the file');\nPRAGMA wal_checkpoint(TRUNCATE);\n"
                 "PRAGMA wal_autocheckpoint = 0;\n"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                     std::to_string(rowsInLargeLog) +
                     ") INSERT INTO t SELECT randomblob(1000) FROM n;\n"
                     "INSERT INTO t VALUES ('a in the log');");
        ASSERT_GT(fs::file_size(a.string() + "-wal"), 8u << 20) << "the log holds the rows";
        for (const char* name : {"b", "c"}) {
            shell(documents() / (std::string(name) + "SQLite.db"),
                  std::string("CREATE TABLE t(x);\nINSERT INTO t VALUES ('") + name + "1'), ('" + name + "2');");
        }
        libraryBefore = entriesOf(library());
    }

    std::vector<std::string> libraryBefore;
};

// The moment of the kill: the first event for which it holds.
using KillPoint = std::function<bool(const FolderWatch::Event&)>;

bool leftDocuments(const FolderWatch::Event& event, const fs::path& documents, const std::string& name) {
    return event.left() && event.folder == documents && event.name == name;
}

// Where the move stood when the program was killed.
struct MoveState {
    std::vector<std::string> documents;
    std::optional<std::vector<std::string>> working;  // nothing: no working folder
    bool finished = false;                             // Library/db stands

    bool inDocuments(const std::string& name) const {
        return std::find(documents.begin(), documents.end(), name) != documents.end();
    }
    bool holdsARecord() const { return working && holdsNameContaining(*working, ".ready-"); }
    std::string shown() const {
        return "Documents: " + shownEntries(documents) +
               "; the working folder: " + (working ? shownEntries(*working) : "absent") +
               "; Library/db: " + (finished ? "there" : "absent");
    }
};

// The state each row's moment leaves, and how it is told from the disk.
struct MoveMoment {
    std::string description;
    std::function<bool(const MoveState&)> leaves;
};

const std::map<std::string, MoveMoment>& moveMoments() {
    static const std::map<std::string, MoveMoment> moments = {
        {"TheFolderAppears",
         {"the working folder stands, nothing of a's log staged in it yet",
          [](const MoveState& s) {
              return s.working && !holdsNameStartingWith(*s.working, ".pellora.aSQLite.db-wal.") &&
                     !s.holdsARecord() && s.inDocuments("aSQLite.db");
          }}},
        {"TheLargeLogIsStaged",
         {"a's log staged in the working folder, no record written yet",
          [](const MoveState& s) {
              return s.working && holdsNameStartingWith(*s.working, ".pellora.aSQLite.db-wal.") &&
                     !s.holdsARecord() && s.inDocuments("aSQLite.db");
          }}},
        {"TheFirstRecordAppears",
         {"a's record stands in the working folder, nothing of b there yet",
          [](const MoveState& s) { return s.holdsARecord() && !holdsNameContaining(*s.working, "bSQLite.db"); }}},
        {"TheFirstDatabaseLeft",
         {"a has left Documents, b not yet",
          [](const MoveState& s) {
              return s.working && !s.inDocuments("aSQLite.db") && s.inDocuments("bSQLite.db");
          }}},
        {"TheSecondDatabaseLeft",
         {"b has left Documents, c not yet",
          [](const MoveState& s) {
              return s.working && !s.inDocuments("bSQLite.db") && s.inDocuments("cSQLite.db");
          }}},
    };
    return moments;
}

TEST_P(LoadTimeMoveKill, TheNextStartFindsEveryDatabaseWholeInTheConfiguredFolder) {
    const std::string point = GetParam();
    const fs::path documentsFolder = documents();
    const std::set<std::string> inLibrary(libraryBefore.begin(), libraryBefore.end());
    const fs::path workingFolder = library() / ".pellora.db.moving";
    const std::map<std::string, KillPoint> points = {
        {"TheFolderAppears",
         [&](const FolderWatch::Event& e) {
             return e.folder == library() && e.appeared() && !inLibrary.contains(e.name);
         }},
        // Within the working folder: a's log staged under a working name, then
        // the record of a's move. The log's working name is made and removed
        // once (to find a free one) before the log takes it, so the log is
        // staged by the next name to appear there after that one first did.
        {"TheLargeLogIsStaged",
         [&, logNamed = false](const FolderWatch::Event& e) mutable {
             if (e.folder != workingFolder || !e.appeared()) return false;
             if (logNamed) return true;
             logNamed = e.name.starts_with(".pellora.aSQLite.db-wal.");
             return false;
         }},
        {"TheFirstRecordAppears",
         [&](const FolderWatch::Event& e) {
             return e.folder == workingFolder && e.appeared() && e.name.find(".ready-") != std::string::npos;
         }},
        {"TheFirstDatabaseLeft",
         [&](const FolderWatch::Event& e) { return leftDocuments(e, documentsFolder, "aSQLite.db"); }},
        {"TheSecondDatabaseLeft",
         [&](const FolderWatch::Event& e) { return leftDocuments(e, documentsFolder, "bSQLite.db"); }},
    };
    // When the move never passes that moment (a build that moves otherwise),
    // the kill comes once every database has left Documents.
    std::set<std::string> left;
    const KillPoint killPoint = [&](const FolderWatch::Event& e) {
        if (e.left() && e.folder == documentsFolder && e.name.ends_with("SQLite.db")) left.insert(e.name);
        return points.at(point)(e) || left.size() == 3;
    };

    FolderWatch watch;
    watch.watch(documentsFolder);
    watch.watch(library());
    start(movedToLibraryDb);
    ASSERT_TRUE(watch.waitFor(killPoint)) << "the move never reached the point";
    program_->killNow();
    MoveState state{entriesOf(documentsFolder), std::nullopt, fs::exists(library() / "db")};
    if (fs::is_directory(workingFolder)) state.working = entriesOf(workingFolder);
    const MoveMoment& moment = moveMoments().at(point);
    SCOPED_TRACE(killReport(moment.leaves(state), moment.description, state.shown()));

    start(movedToLibraryDb);
    // Its first answer comes once the plugin has loaded: the move is over by then.
    EXPECT_EQ(ok("getDatabaseList", json::object())["values"], (json{"aSQLite.db", "bSQLite.db", "cSQLite.db"}));
    EXPECT_EQ(entriesOf(documentsFolder), std::vector<std::string>{}) << "left in Documents";
    std::vector<std::string> library = libraryBefore;
    library.push_back("db");
    std::sort(library.begin(), library.end());
    EXPECT_EQ(entriesOf(this->library()), library) << "a working folder left in Library";
    for (const std::string& name : entriesOf(this->library() / "db")) {
        const bool database = name == "aSQLite.db" || name == "bSQLite.db" || name == "cSQLite.db";
        const bool companion =
            isCompanionName(name) && fs::exists(this->library() / "db" / name.substr(0, name.rfind('-')));
        EXPECT_TRUE(database || companion) << name << " left in Library/db";
    }
    for (const char* database : {"a", "b", "c"}) {
        ok("createConnection", {{"database", database}});
        ok("open", {{"database", database}});
    }
    EXPECT_EQ(column("a", "SELECT count(*) AS x FROM t;"), (json{rowsInLargeLog + 2}));
    EXPECT_EQ(column("a", "SELECT x FROM t WHERE typeof(x) = 'text' ORDER BY rowid;"),
              (json{"a in the file", "a in the log"}));
    EXPECT_EQ(column("b", "SELECT x FROM t ORDER BY rowid;"), (json{"b1", "b2"}));
    EXPECT_EQ(column("c", "SELECT x FROM t ORDER BY rowid;"), (json{"c1", "c2"}));
}

INSTANTIATE_TEST_SUITE_P(KilledWhen, LoadTimeMoveKill,
                         ::testing::Values("TheFolderAppears", "TheLargeLogIsStaged", "TheFirstRecordAppears",
                                           "TheFirstDatabaseLeft", "TheSecondDatabaseLeft"),
                         [](const auto& info) { return std::string(info.param); });

// ---- importFromJson into a new name -----------------------------------------------

constexpr int importedRows = 200000;

std::string largeDescription() {
    json values = json::array();
    for (int i = 1; i <= importedRows; ++i) values.push_back({i, "row " + std::to_string(i)});
    return json{{"database", "nw"},
                {"version", 1},
                {"encrypted", false},
                {"mode", "full"},
                {"tables",
                 {{{"name", "t"},
                   {"schema", {{{"column", "id"}, {"value", "INTEGER PRIMARY KEY NOT NULL"}},
                               {{"column", "x"}, {"value", "TEXT"}}}},
                   {"values", values}}}}}
        .dump();
}

class NewImportKill : public SqliteKillE2E, public ::testing::WithParamInterface<const char*> {};

// Whether the event is the file of "nw", or its working file, appearing
// (with the companion suffix `suffix`, or none).
bool nwFileAppears(const FolderWatch::Event& event, const std::string& suffix) {
    if (!event.appeared() || event.name.find("nwSQLite.db") == std::string::npos) return false;
    return suffix.empty() ? !isCompanionName(event.name) : event.name.ends_with(suffix);
}

TEST_P(NewImportKill, AfterTheRestartTheNameIsFreeOrTheDatabaseWhole) {
    const std::string point = GetParam();
    startAndWaitUntilUp();
    FolderWatch watch;
    watch.watch(documents());
    program_->send("PelloraSQLite.importFromJson", {{"jsonstring", largeDescription()}});
    ASSERT_TRUE(watch.waitFor([&](const FolderWatch::Event& e) {
        if (point == "TheFileAppears") return nwFileAppears(e, "");
        return nwFileAppears(e, "-journal") || nwFileAppears(e, "-wal");
    })) << "the import never made its file";
    program_->killNow();
    // The import is under way while its working file stands (it takes the
    // name only once whole), at the journal's moment with a journal beside it.
    const std::vector<std::string> left = entriesOf(documents());
    const bool underWay = holdsNameStartingWith(left, ".pellora.nwSQLite.db.");
    const bool reached = point == "TheFileAppears" ? underWay
                                                   : underWay && (holdsNameContaining(left, "-journal") ||
                                                                  holdsNameContaining(left, "-wal"));
    SCOPED_TRACE(killReport(reached,
                            point == "TheFileAppears" ? "the import's working file stands"
                                                      : "a journal stands beside the import's working file",
                            "Documents: " + shownEntries(left)));

    start();
    // Its first answer comes once the plugin has loaded and swept its folder.
    const bool found = ok("isDatabase", {{"database", "nw"}})["result"] == true;
    const std::vector<std::string> files = entriesOf(documents());
    if (!found) {
        EXPECT_EQ(files, std::vector<std::string>{}) << "no file of that name may be left";
        EXPECT_EQ(ok("getDatabaseList", json::object())["values"], json::array());
        return;
    }
    for (const std::string& name : files) EXPECT_TRUE(name == "nwSQLite.db" || isCompanionName(name)) << name;
    EXPECT_EQ(ok("getDatabaseList", json::object())["values"], (json{"nwSQLite.db"}));
    ok("createConnection", {{"database", "nw"}});
    ok("open", {{"database", "nw"}});
    ASSERT_EQ(ok("getTableList", {{"database", "nw"}})["values"], (json{"t"})) << "a database that counts as existing";
    EXPECT_EQ(column("nw", "SELECT count(*) AS x FROM t;"), (json{importedRows}));
    EXPECT_EQ(column("nw", "SELECT x FROM t WHERE id = 200000;"), (json{"row 200000"}));
}

INSTANTIATE_TEST_SUITE_P(KilledWhen, NewImportKill, ::testing::Values("TheFileAppears", "ItsJournalAppears"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
