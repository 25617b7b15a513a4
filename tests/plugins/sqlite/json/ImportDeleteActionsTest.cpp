// A partial import that deletes a stored row: the rows that reference it take
// their key's ON DELETE action, as the engine's foreign keys would, and below
// a row so marked as the app's own soft DELETE does; full mode is untouched.
#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <map>

#include "ImportTestSupport.h"

using nlohmann::json;

namespace {

// A team chat: conversations, their messages and the messages' attachments
// (two levels of CASCADE), pins (SET NULL), drafts without sql_deleted (a
// plain CASCADE child), owners (RESTRICT), read marks (no action) and
// invites that reference a conversation by its code, a UNIQUE column other
// than the first.
const char* const kChatSchema =
    "CREATE TABLE conv (id TEXT PRIMARY KEY NOT NULL, code TEXT UNIQUE, title TEXT, sql_deleted INTEGER DEFAULT 0,"
    " last_modified INTEGER);"
    "CREATE TABLE message (id TEXT PRIMARY KEY NOT NULL, conv_id TEXT REFERENCES conv(id) ON DELETE CASCADE,"
    " sql_deleted INTEGER DEFAULT 0, last_modified INTEGER);"
    "CREATE TABLE attachment (id TEXT PRIMARY KEY NOT NULL, message_id TEXT REFERENCES message(id) ON DELETE CASCADE,"
    " sql_deleted INTEGER DEFAULT 0, last_modified INTEGER);"
    "CREATE TABLE pin (id TEXT PRIMARY KEY NOT NULL, conv_id TEXT REFERENCES conv(id) ON DELETE SET NULL,"
    " sql_deleted INTEGER DEFAULT 0, last_modified INTEGER);"
    "CREATE TABLE draft (id TEXT PRIMARY KEY NOT NULL, conv_id TEXT REFERENCES conv(id) ON DELETE CASCADE,"
    " last_modified INTEGER);"
    "CREATE TABLE owner (id TEXT PRIMARY KEY NOT NULL, conv_id TEXT REFERENCES conv(id) ON DELETE RESTRICT,"
    " sql_deleted INTEGER DEFAULT 0, last_modified INTEGER);"
    "CREATE TABLE readmark (id TEXT PRIMARY KEY NOT NULL, conv_id TEXT REFERENCES conv(id),"
    " sql_deleted INTEGER DEFAULT 0, last_modified INTEGER);"
    "CREATE TABLE invite (id TEXT PRIMARY KEY NOT NULL, conv_code TEXT REFERENCES conv(code) ON DELETE CASCADE,"
    " sql_deleted INTEGER DEFAULT 0, last_modified INTEGER);";

// Stored rows: c1 owns messages m1 and m2, m2 owns attachment a1, and c1 is also referenced by pin
// p1, draft d1, read mark r1 and, through its code k1, invite i1. The only owner row references
// c2, so deleting c1 is not restricted unless a case adds an owner for it in its setup.
const char* const kChatRows =
    "INSERT INTO conv VALUES ('c1', 'k1', 'one', 0, 1000), ('c2', 'k2', 'two', 0, 1000);"
    "INSERT INTO message VALUES ('m1', 'c1', 0, 1000), ('m2', 'c1', 0, 1000), ('m3', 'c2', 0, 1000);"
    "INSERT INTO attachment VALUES ('a1', 'm2', 0, 1000), ('a2', 'm3', 0, 1000);"
    "INSERT INTO pin VALUES ('p1', 'c1', 0, 1000), ('p2', 'c2', 0, 1000);"
    "INSERT INTO draft VALUES ('d1', 'c1', 1000), ('d2', 'c2', 1000);"
    "INSERT INTO owner VALUES ('o2', 'c2', 0, 1000);"
    "INSERT INTO readmark VALUES ('r1', 'c1', 0, 1000);"
    "INSERT INTO invite VALUES ('i1', 'k1', 0, 1000), ('i2', 'k2', 0, 1000);";

// Each table's rows as "id reference [sql_deleted] stamp".
using ChatState = std::map<std::string, std::vector<std::string>>;

// The rows of kChatRows in chatState's format. Every stamp is 1000, far below any clock time, so
// none of them prints as "now".
const ChatState kChatBefore = {
    {"conv", {"c1 k1 0 1000", "c2 k2 0 1000"}},
    {"message", {"m1 c1 0 1000", "m2 c1 0 1000", "m3 c2 0 1000"}},
    {"attachment", {"a1 m2 0 1000", "a2 m3 0 1000"}},
    {"pin", {"p1 c1 0 1000", "p2 c2 0 1000"}},
    {"draft", {"d1 c1 1000", "d2 c2 1000"}},
    {"owner", {"o2 c2 0 1000"}},
    {"readmark", {"r1 c1 0 1000"}},
    {"invite", {"i1 k1 0 1000", "i2 k2 0 1000"}},
};

// A conv row in column order id, code, title, sql_deleted, last_modified; the title is the same
// for every row since no case reads it.
json conv(const char* id, const char* code, int deleted, int stamp) { return {id, code, "t", deleted, stamp}; }
// A row for any referencing table except draft, in column order id, referenced value, sql_deleted,
// last_modified.
json child(const char* id, const char* reference, int deleted, int stamp) { return {id, reference, deleted, stamp}; }

// Wraps the given table entries in a partial-mode description of the chat database at version 1;
// callers pass its dump() text to import.
json partial(json tables) {
    return {{"database", "chat"}, {"version", 1}, {"encrypted", false}, {"mode", "partial"}, {"tables", tables}};
}

// A table entry carrying rows only, with no schema; the tables already exist from kChatSchema.
json rowsOf(const char* table, json values) { return {{"name", table}, {"values", std::move(values)}}; }

// Adds readers of the chat tables and of the temporary schema to the shared import fixture.
class ImportDeleteActionsTest : public ImportDatabaseTest {
protected:
    // The chat's rows, each stamp written at or after `since` shown as "now".
    ChatState chatState(std::int64_t since) {
        // Each table paired with the column printed as its reference; for conv that is code, the
        // column invite refers to.
        const std::pair<const char*, const char*> references[] = {
            {"conv", "code"},       {"message", "conv_id"}, {"attachment", "message_id"}, {"pin", "conv_id"},
            {"draft", "conv_id"},   {"owner", "conv_id"},   {"readmark", "conv_id"},      {"invite", "conv_code"},
        };
        ChatState state;
        for (const auto& [table, reference] : references) {
            // draft has no sql_deleted column, so its query selects NULL in that place and its
            // lines skip the field.
            const bool synchronised = std::string(table) != "draft";
            // Ordering by id keeps each table's lines comparable with the fixed vectors whatever
            // order the import wrote the rows in.
            const std::string sql = std::string("SELECT id, ") + reference + ", " +
                                    (synchronised ? "sql_deleted" : "NULL") + ", last_modified FROM " + table +
                                    " ORDER BY id;";
            // The entry is created before the loop, so a table the import empties is recorded as
            // an empty vector rather than left out.
            auto& lines = state[table];
            for (const BridgeArray& row : rows(sql)) {
                // A NULL reference, as SET NULL leaves on a pin, prints as "-".
                std::string line = *row[0].getString() + " " + (row[1].getString() ? *row[1].getString() : "-");
                if (synchronised) line += " " + std::to_string(*row[2].getInt());
                const std::int64_t stamp = *row[3].getInt();
                // Stamps at or after since were written by the import from the clock and print as
                // "now". With since at the int64 maximum nothing does, which yields the raw stored
                // values.
                line += " " + (stamp >= since ? std::string("now") : std::to_string(stamp));
                lines.push_back(line);
            }
        }
        return state;
    }

    // Counts objects in the temp schema; every test expects zero, so the import must leave none of
    // its work tables behind, whether it succeeds or is refused.
    std::int64_t tempTables() { return scalar("SELECT count(*) FROM sqlite_temp_master;"); }
};

// One chat scenario: stored rows, an optional setup, the incoming partial tables and either the
// expected result or the expected refusal.
struct ChatCase {
    std::string name;
    std::string setup;  // run on the stored rows before the import
    json tables;        // the partial description's tables
    // Only the tables listed here replace their stored lines; every other table must still read
    // exactly as it did after the setup.
    ChatState changed;  // the tables that differ from kChatBefore (after the setup) afterwards
    // The count import returns; deletes, marks, SET NULL updates and inserts each count once.
    std::int64_t changes = 0;
    std::string refusal;  // when set, the import fails with it and nothing changes
};

// Runs each ChatCase as its own test, named by the case's name through the generator passed to
// INSTANTIATE_TEST_SUITE_P.
class ChatImport : public ImportDeleteActionsTest, public testing::WithParamInterface<ChatCase> {};

TEST_P(ChatImport, LeavesNoLiveRowReferencingARowGone) {
    exec(kChatSchema);
    exec(kChatRows);
    // The setup runs before the baseline is read, so expectations start from the rows it changed,
    // such as stamps of 1500.
    if (!GetParam().setup.empty()) exec(GetParam().setup);
    // With since at the int64 maximum no stamp is shown as "now", giving the stored state
    // verbatim.
    const ChatState stored = chatState(std::numeric_limits<std::int64_t>::max());
    // Compared after refused imports, which must leave the database exactly as this snapshot.
    const auto before = snapshot();
    // Read after the setup, so its stamps (1500) print as numbers while stamps the import writes,
    // at or after this second, print as "now".
    const std::int64_t since = std::time(nullptr);
    // Cleared so that the last text checked below comes from this import.
    progress_.clear();

    if (!GetParam().refusal.empty()) {
        try {
            import(partial(GetParam().tables).dump());
            FAIL() << "import succeeded";
        } catch (const ImportFromJsonError& error) {
            // A RESTRICT key found during the import is reported as a data-creation failure
            // carrying the exact text of the case.
            EXPECT_EQ(error.errorCase(), ImportFromJsonError::Case::createDatabaseData);
            EXPECT_EQ(error.message(), GetParam().refusal);
        }
        // Rows written before the refusal, such as the m3 update in
        // ARestrictingChildRefusesTheImport, must be rolled back as well.
        EXPECT_EQ(snapshot(), before);
    } else {
        EXPECT_EQ(import(partial(GetParam().tables).dump()), GetParam().changes);
        ChatState expected = stored;
        // Starting from the stored state and replacing only the tables the case names gives the
        // full expected state.
        for (const auto& [table, lines] : GetParam().changed) expected[table] = lines;
        EXPECT_EQ(chatState(since), expected);
        ASSERT_FALSE(progress_.empty());
        // The final progress text carries the same count the import returns.
        EXPECT_EQ(progress_.back(),
                  "Import: Tables data creation completed changes: " + std::to_string(GetParam().changes));
    }
    // Checked on both branches: a refused import must also drop its temp tables and turn foreign
    // keys back on.
    EXPECT_EQ(tempTables(), 0);
    EXPECT_EQ(scalar("PRAGMA foreign_keys;"), 1);
}

// What the peer's delete of c1 leaves here, whatever else the description says.
const ChatState kC1Gone = {
    {"conv", {"c2 k2 0 1000"}},
    {"message", {"m2 c1 1 now", "m3 c2 0 1000"}},
    {"attachment", {"a1 m2 1 now", "a2 m3 0 1000"}},
    {"pin", {"p1 - 0 now", "p2 c2 0 1000"}},
    {"draft", {"d2 c2 1000"}},
    {"invite", {"i1 k1 1 now", "i2 k2 0 1000"}},
};

// Returns a copy with one table replaced, so cases nest calls to change several tables of kC1Gone
// without altering it.
ChatState with(ChatState state, const std::string& table, std::vector<std::string> lines) {
    state[table] = std::move(lines);
    return state;
}

// kC1Gone's 7 changes traced: c1 deleted, m1 deleted (its tombstone meets a stored live row), m2
// and a1 marked, p1 set to NULL, the plain draft d1 deleted outright and invite i1 marked; r1
// keeps its reference since its key has no action. Marking m5 after writing it gives 9;
// AChildAlreadyMarkedIsLeft leaves m2 and a1 at 1500 for 5; the re-marked c1 case only deletes c1
// and d1; c3 taking k1 adds an insert but spares i1; delete then reinsert of c1 is 2.
INSTANTIATE_TEST_SUITE_P(
    Table, ChatImport,
    testing::Values(
        // The peer sent c1 and m1 marked deleted; m2 was posted here meanwhile.
        ChatCase{"TheChildTombstoneBeforeTheParents", "",
                 {rowsOf("message", {child("m1", "c1", 1, 2000)}), rowsOf("conv", {conv("c1", "k1", 1, 2000)})},
                 kC1Gone, 7, ""},
        ChatCase{"TheChildTombstoneAfterTheParents", "",
                 {rowsOf("conv", {conv("c1", "k1", 1, 2000)}), rowsOf("message", {child("m1", "c1", 1, 2000)})},
                 kC1Gone, 7, ""},
        ChatCase{"ATombstoneForAChildThisDeviceLacksIsInsertedMarked", "",
                 {rowsOf("conv", {conv("c1", "k1", 1, 2000)}), rowsOf("message", {child("m9", "c1", 1, 2000)})},
                 with(kC1Gone, "message", {"m1 c1 1 now", "m2 c1 1 now", "m3 c2 0 1000", "m9 c1 1 2000"}), 8, ""},
        ChatCase{"ALiveChildTheDescriptionWritesIsMarked", "",
                 {rowsOf("message", {child("m5", "c1", 0, 2000)}), rowsOf("conv", {conv("c1", "k1", 1, 2000)})},
                 with(kC1Gone, "message", {"m1 c1 1 now", "m2 c1 1 now", "m3 c2 0 1000", "m5 c1 1 now"}), 9, ""},
        ChatCase{"AChildAlreadyMarkedIsLeft",
                 "UPDATE message SET sql_deleted = 1, last_modified = 1500 WHERE id = 'm2';"
                 "UPDATE attachment SET sql_deleted = 1, last_modified = 1500 WHERE id = 'a1';",
                 {rowsOf("conv", {conv("c1", "k1", 1, 2000)})},
                 with(with(kC1Gone, "message", {"m1 c1 1 now", "m2 c1 1 1500", "m3 c2 0 1000"}), "attachment",
                      {"a1 m2 1 1500", "a2 m3 0 1000"}),
                 5, ""},
        // Marked as the app's DELETE marks it: the plain draft still points at the tombstone.
        ChatCase{"AStoredTombstoneDeletedForGoodTakesTheChildrenThatStillReferenceIt",
                 "UPDATE conv SET sql_deleted = 1, last_modified = 1500 WHERE id = 'c1';"
                 "UPDATE message SET sql_deleted = 1, last_modified = 1500 WHERE conv_id = 'c1';"
                 "UPDATE attachment SET sql_deleted = 1, last_modified = 1500 WHERE id = 'a1';"
                 "UPDATE pin SET conv_id = NULL, last_modified = 1500 WHERE id = 'p1';"
                 "UPDATE invite SET sql_deleted = 1, last_modified = 1500 WHERE id = 'i1';",
                 {rowsOf("conv", {conv("c1", "k1", 1, 2000)})},
                 {{"conv", {"c2 k2 0 1000"}}, {"draft", {"d2 c2 1000"}}}, 2, ""},
        // c3 takes over c1's code: the invite by code stays.
        ChatCase{"AValueAnotherRowHoldsAtTheEndKeepsItsChildren", "",
                 {rowsOf("conv", {conv("c1", "k1", 1, 2000), conv("c3", "k1", 0, 2000)})},
                 with(with(with(kC1Gone, "conv", {"c2 k2 0 1000", "c3 k1 0 2000"}), "message",
                           {"m1 c1 1 now", "m2 c1 1 now", "m3 c2 0 1000"}),
                      "invite", {"i1 k1 0 1000", "i2 k2 0 1000"}),
                 7, ""},
        ChatCase{"ATombstoneFollowedByTheLiveRowAgainTouchesNoChild", "",
                 {rowsOf("conv", {conv("c1", "k1", 1, 2000), conv("c1", "k1", 0, 2000)})},
                 {{"conv", {"c1 k1 0 2000", "c2 k2 0 1000"}}}, 2, ""},
        ChatCase{"ARestrictingChildRefusesTheImport", "INSERT INTO owner VALUES ('o1', 'c1', 0, 1000);",
                 {rowsOf("message", {child("m3", "c2", 0, 3000)}), rowsOf("conv", {conv("c1", "k1", 1, 2000)})},
                 {}, 0,
                 "Restrict mode related items exist please delete them first: rows of owner reference conv \"c1\""},
        ChatCase{"ARestrictingChildTheDescriptionWritesRefusesItToo", "",
                 {rowsOf("conv", {conv("c1", "k1", 1, 2000)}), rowsOf("owner", {child("o1", "c1", 0, 2000)})},
                 {}, 0,
                 "Restrict mode related items exist please delete them first: rows of owner reference conv \"c1\""}),
    [](const testing::TestParamInfo<ChatCase>& info) { return info.param.name; });

// Other shapes of keys, each on a schema of its own.
struct SchemaCase {
    // The test name given by the generator below.
    std::string name;
    // Run as one script, so it holds both the CREATE TABLE statements and the stored rows.
    std::string schema;  // tables and stored rows
    json tables;
    // Unused when refusal is set, since a refused case returns before reading.
    std::string query;             // read afterwards
    // Compared after every integer at or after the start second has been turned into "now".
    std::vector<BridgeArray> rows;  // its rows; "now" for a stamp the import wrote
    // Empty means the import must succeed; otherwise it must fail with exactly this text and
    // change nothing.
    std::string refusal;
};

// Runs each SchemaCase as its own test on a schema built for that case alone.
class KeyShapes : public ImportDeleteActionsTest, public testing::WithParamInterface<SchemaCase> {};

TEST_P(KeyShapes, TakeTheirActions) {
    exec(GetParam().schema);
    // Compared only when the import is refused.
    const auto before = snapshot();
    // Stamps the import writes come from the clock, so they are at or after this second.
    const std::int64_t since = std::time(nullptr);
    try {
        import(partial(GetParam().tables).dump());
        // A case expecting a refusal fails here when the import succeeds.
        EXPECT_EQ(GetParam().refusal, "") << "import succeeded";
    } catch (const ImportFromJsonError& error) {
        EXPECT_EQ(error.message(), GetParam().refusal);
        // A refusal must leave the database exactly as the snapshot; returning skips the read,
        // which the case leaves empty.
        EXPECT_EQ(snapshot(), before);
        return;
    }
    std::vector<BridgeArray> read = rows(GetParam().query);
    // Replacing clock stamps with "now" makes the expected rows independent of the time; the other
    // integers in the cases, such as ids up to 1000, stay far below any current second.
    for (BridgeArray& row : read) {
        for (BridgeValue& value : row)
            if (value.getInt() && *value.getInt() >= since) value = "now";
    }
    EXPECT_EQ(read, GetParam().rows);
    // No work table may remain in the temp schema after a successful import.
    EXPECT_EQ(tempTables(), 0);
}

// Appended after a table's own columns, so positional INSERTs give sql_deleted and then
// last_modified last.
const char* const kSync = ", sql_deleted INTEGER DEFAULT 0, last_modified INTEGER";

// Columns, the sync columns, then table constraints and options.
std::string tableSql(const std::string& name, const std::string& columns, bool synchronised = true,
                     const std::string& constraints = "", const std::string& options = "") {
    // Constraints follow the sync columns inside the parentheses and options go after them;
    // tableSql("t", "id INTEGER PRIMARY KEY") gives "CREATE TABLE t (id INTEGER PRIMARY KEY,
    // sql_deleted INTEGER DEFAULT 0, last_modified INTEGER);".
    return "CREATE TABLE " + name + " (" + columns + (synchronised ? kSync : "") +
           (constraints.empty() ? "" : ", " + constraints) + ")" + options + ";";
}

// First case read back: folder 10 and label 100 gone, file 1000 marked with a clock stamp ("1 1"),
// preview still on 1000, share's file_id back to its default 0, unmarked, with a new stamp ("0 0
// 1"). Node 2 keeps parent 1; b1 is marked but a2 is not; only badge (7, 'x') is marked; the
// restricting badge is named by 7, "x"; note 'abc' is found under 'ABC'.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyShapes,
    testing::Values(
        // team 1 goes; its plain folder is deleted as the engine would, and
        // below it the same again: the plain label deleted, the file marked;
        // below the marked file the app's DELETE: its plain preview stays,
        // its share takes the declared default.
        SchemaCase{"BelowADeletedRowTheSameAgainBelowAMarkedOneTheAppsDelete",
                   tableSql("team", "id INTEGER PRIMARY KEY") +
                       tableSql("folder", "id INTEGER PRIMARY KEY, team_id INTEGER REFERENCES team(id) ON DELETE "
                                          "CASCADE", false) +
                       tableSql("label", "id INTEGER PRIMARY KEY, folder_id INTEGER REFERENCES folder(id) ON DELETE "
                                         "CASCADE", false) +
                       tableSql("file", "id INTEGER PRIMARY KEY, folder_id INTEGER REFERENCES folder(id) ON DELETE "
                                        "CASCADE") +
                       tableSql("preview", "id INTEGER PRIMARY KEY, file_id INTEGER REFERENCES file(id) ON DELETE "
                                           "CASCADE", false) +
                       tableSql("share", "id INTEGER PRIMARY KEY, file_id INTEGER DEFAULT 0 REFERENCES file(id) ON "
                                         "DELETE SET DEFAULT") +
                       "INSERT INTO team VALUES (1, 0, 1000), (2, 0, 1000); INSERT INTO folder VALUES (10, 1), (20, 2);"
                       "INSERT INTO label VALUES (100, 10), (200, 20); INSERT INTO file VALUES (1000, 10, 0, 1000);"
                       "INSERT INTO preview VALUES (1, 1000); INSERT INTO share VALUES (1, 1000, 0, 1000);",
                   {rowsOf("team", {{1, 1, 2000}})},
                   "SELECT 'folder', group_concat(id) FROM folder "
                   "UNION ALL SELECT 'label', group_concat(id) FROM label "
                   "UNION ALL SELECT 'file', sql_deleted || ' ' || (last_modified >= 1000000000) FROM file "
                   "UNION ALL SELECT 'preview', file_id FROM preview "
                   "UNION ALL SELECT 'share', file_id || ' ' || sql_deleted || ' ' || (last_modified >= 1000000000) "
                   "FROM share;",
                   {{"folder", "20"}, {"label", "200"}, {"file", "1 1"}, {"preview", 1000}, {"share", "0 0 1"}},
                   ""},
        SchemaCase{"ASelfReferenceIsLeft",
                   tableSql("node", "id INTEGER PRIMARY KEY, parent INTEGER REFERENCES node(id) ON DELETE CASCADE") +
                       "INSERT INTO node VALUES (1, NULL, 0, 1000), (2, 1, 0, 1000);",
                   {rowsOf("node", {{1, nullptr, 1, 2000}})}, "SELECT id, parent, sql_deleted FROM node;",
                   {{2, 1, 0}}, ""},
        // a1 goes: b1 is marked; a2 under b1 is back in a table on the way down.
        SchemaCase{"AKeyBackIntoATableOnTheWayDownIsLeft",
                   tableSql("a", "id INTEGER PRIMARY KEY, b_id INTEGER REFERENCES b(id) ON DELETE CASCADE") +
                       tableSql("b", "id INTEGER PRIMARY KEY, a_id INTEGER REFERENCES a(id) ON DELETE CASCADE") +
                       "INSERT INTO a VALUES (1, NULL, 0, 1000), (2, 1, 0, 1000);"
                       "INSERT INTO b VALUES (1, 1, 0, 1000);",
                   {rowsOf("a", {{1, nullptr, 1, 2000}})},
                   "SELECT 'a', id, sql_deleted FROM a UNION ALL SELECT 'b', id, sql_deleted FROM b;",
                   {{"a", 2, 0}, {"b", 1, 1}}, ""},
        SchemaCase{"ACompositeKeyInATableWithoutRowidsIsMarked",
                   tableSql("seat", "team INTEGER, name TEXT", true, "PRIMARY KEY (team, name)") +
                       tableSql("badge", "id INTEGER PRIMARY KEY, team INTEGER, name TEXT", true,
                                "FOREIGN KEY (team, name) REFERENCES seat(team, name) ON DELETE CASCADE",
                                " WITHOUT ROWID") +
                       "INSERT INTO seat VALUES (7, 'x', 0, 1000), (8, 'x', 0, 1000);"
                       "INSERT INTO badge VALUES (1, 7, 'x', 0, 1000), (2, 8, 'x', 0, 1000), (3, 7, 'y', 0, 1000);",
                   {rowsOf("seat", {{7, "x", 1, 2000}})}, "SELECT id, sql_deleted, last_modified FROM badge;",
                   {{1, 1, "now"}, {2, 0, 1000}, {3, 0, 1000}}, ""},
        SchemaCase{"ACompositeRestrictingKeyIsNamedByItsValues",
                   tableSql("seat", "team INTEGER, name TEXT", true, "PRIMARY KEY (team, name)") +
                       tableSql("badge", "id INTEGER PRIMARY KEY, team INTEGER, name TEXT", true,
                                "FOREIGN KEY (team, name) REFERENCES seat(team, name) ON DELETE RESTRICT") +
                       "INSERT INTO seat VALUES (7, 'x', 0, 1000); INSERT INTO badge VALUES (1, 7, 'x', 0, 1000);",
                   {rowsOf("seat", {{7, "x", 1, 2000}})}, "", {},
                   "Restrict mode related items exist please delete them first: rows of badge reference seat 7, "
                   "\"x\""},
        // The engine's own check compares by the parent key's collation.
        SchemaCase{"AKeyComparedWithoutLetterCaseFindsItsChildren",
                   tableSql("tag", "id TEXT PRIMARY KEY COLLATE NOCASE") +
                       tableSql("note", "id INTEGER PRIMARY KEY, tag TEXT REFERENCES tag(id) ON DELETE CASCADE") +
                       "INSERT INTO tag VALUES ('ABC', 0, 1000); INSERT INTO note VALUES (1, 'abc', 0, 1000);",
                   {rowsOf("tag", {{"ABC", 1, 2000}})}, "SELECT id, sql_deleted FROM note;", {{1, 1}}, ""}),
    [](const testing::TestParamInfo<SchemaCase>& info) { return info.param.name; });

// In full mode the rows are written as given: m1 stays live under the c1 tombstone with its own
// stamp 2000, and no delete action runs.
TEST_F(ImportDeleteActionsTest, FullModeWritesTheRowsAsGiven) {
    const json full = json::parse(R"json({"database": "chat", "version": 1, "encrypted": false, "mode": "full",
      "tables": [
        {"name": "conv", "schema": [{"column": "id", "value": "TEXT PRIMARY KEY NOT NULL"},
                                    {"column": "sql_deleted", "value": "INTEGER DEFAULT 0"},
                                    {"column": "last_modified", "value": "INTEGER"}],
         "values": [["c1", 1, 2000]]},
        {"name": "message", "schema": [{"column": "id", "value": "TEXT PRIMARY KEY NOT NULL"},
                                       {"column": "conv_id", "value": "TEXT REFERENCES conv(id) ON DELETE CASCADE"},
                                       {"column": "sql_deleted", "value": "INTEGER DEFAULT 0"},
                                       {"column": "last_modified", "value": "INTEGER"}],
         "values": [["m1", "c1", 0, 2000]]}]})json");
    // One change per written row, one in each table.
    EXPECT_EQ(import(full.dump()), 2);
    EXPECT_EQ(rows("SELECT id, sql_deleted, last_modified FROM message;"), (std::vector<BridgeArray>{{"m1", 0, 2000}}));
}

// Each referencing table is reached by as many statements for one
// tombstone as for many: no statement per deleted row.
TEST_F(ImportDeleteActionsTest, ReferencingTablesAreReachedByAFixedNumberOfStatements) {
    // Starts from the chat rows used by the parameterised cases.
    exec(kChatSchema);
    exec(kChatRows);
    // Adds conv c3 to c40 and one message per conv named 'x' followed by the conv id; the insert
    // reads every conv, so xc1 and xc2 are added too.
    exec("WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i + 1 FROM n WHERE i < 40)"
         " INSERT INTO conv SELECT 'c' || i, 'k' || i, 't', 0, 1000 FROM n;"
         "INSERT INTO message SELECT 'x' || id, id, 0, 1000 FROM conv;");
    // Counts the statements the connection starts during one import whose text names the quoted
    // table "message".
    const auto statementsOnMessage = [&](const json& tombstones) {
        int count = 0;
        // A lambda without captures converts to the plain callback sqlite3_trace_v2 takes; the
        // context is the counter, and the return value is ignored for statement events.
        const auto counter = [](unsigned, void* context, void* statement, void*) {
            // For SQLITE_TRACE_STMT the second pointer is the prepared statement, and sqlite3_sql
            // gives its text.
            const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
            if (sql != nullptr && std::string(sql).find("\"message\"") != std::string::npos)
                ++*static_cast<int*>(context);
            return 0;
        };
        // Tracing is set just before and cleared just after the import, so only its statements are
        // counted.
        sqlite3_trace_v2(db().mDb.get(), SQLITE_TRACE_STMT, counter, &count);
        import(partial({rowsOf("conv", tombstones)}).dump());
        sqlite3_trace_v2(db().mDb.get(), 0, nullptr, nullptr);
        return count;
    };
    // c1 alone first; the second import then sends 38 tombstones in one table entry.
    const int one = statementsOnMessage(json::array({conv("c1", "k1", 1, 2000)}));
    json many = json::array();
    // Not c2, whose owner restricts its delete.
    for (int i = 3; i <= 40; ++i) many.push_back({"c" + std::to_string(i), "k" + std::to_string(i), "t", 1, 2000});
    // At least one statement must reach message, or the equality below would hold trivially.
    EXPECT_GT(one, 0);
    EXPECT_EQ(statementsOnMessage(many), one);
    // After both imports only m3 and xc2, under c2, stay live; m1, m2, xc1 and xc3 to xc40 were
    // marked.
    EXPECT_EQ(rows("SELECT id FROM message WHERE sql_deleted = 0 ORDER BY id;"),
              (std::vector<BridgeArray>{{"m3"}, {"xc2"}}));
}

}  // namespace
