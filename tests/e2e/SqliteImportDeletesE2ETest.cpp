// Over the transport, two devices of a team chat synchronising by partial
// descriptions: a conversation the peer deleted takes along here the rows
// that reference it by their keys' ON DELETE actions, also those the peer
// never sent, and the next export carries them back; a RESTRICT child
// refuses the import with nothing written; a full import writes its rows as
// given.
#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;

json column(const std::string& name, const std::string& declaration) {
    return {{"column", name}, {"value", declaration}};
}

const json kSyncColumns = {column("sql_deleted", "INTEGER DEFAULT 0"), column("last_modified", "INTEGER")};

// A child table: its id, the column that references, and the sync columns
// (only last_modified for a table without sql_deleted).
json childTable(const std::string& name, const std::string& reference, const std::string& declaration,
                bool synchronised, json values) {
    json schema = {column("id", "TEXT PRIMARY KEY NOT NULL"), column(reference, declaration)};
    if (synchronised) schema.push_back(kSyncColumns[0]);
    schema.push_back(kSyncColumns[1]);
    return {{"name", name}, {"schema", schema}, {"values", std::move(values)}};
}

// Conversations with their messages and the messages' attachments (two
// levels of CASCADE), pins (SET NULL), drafts without sql_deleted (a plain
// CASCADE child), owners (RESTRICT), read marks (no action), invites by the
// conversation's code (a UNIQUE column other than the first).
json chatDescription(const std::string& database) {
    json conv = {{"name", "conv"},
                 {"schema", {column("id", "TEXT PRIMARY KEY NOT NULL"), column("code", "TEXT UNIQUE"),
                             kSyncColumns[0], kSyncColumns[1]}},
                 {"values", {{"c1", "k1", 0, 1000}, {"c2", "k2", 0, 1000}}}};
    const std::string conversation = "TEXT REFERENCES conv(id)";
    json tables = {
        conv,
        childTable("message", "conv_id", conversation + " ON DELETE CASCADE", true,
                   {{"m1", "c1", 0, 1000}, {"m2", "c1", 0, 1000}, {"m3", "c2", 0, 1000}}),
        childTable("attachment", "message_id", "TEXT REFERENCES message(id) ON DELETE CASCADE", true,
                   {{"a1", "m1", 0, 1000}, {"a3", "m3", 0, 1000}}),
        childTable("pin", "conv_id", conversation + " ON DELETE SET NULL", true, {{"p1", "c1", 0, 1000}}),
        childTable("draft", "conv_id", conversation + " ON DELETE CASCADE", false, {{"d1", "c1", 1000}}),
        childTable("owner", "conv_id", conversation + " ON DELETE RESTRICT", true, {{"o2", "c2", 0, 1000}}),
        childTable("readmark", "conv_id", conversation, true, {{"r1", "c1", 0, 1000}}),
        childTable("invite", "conv_code", "TEXT REFERENCES conv(code) ON DELETE CASCADE", true,
                   {{"i1", "k1", 0, 1000}, {"i2", "k2", 0, 1000}}),
    };
    return {{"database", database}, {"version", 1}, {"encrypted", false}, {"mode", "full"}, {"tables", tables}};
}

const std::vector<std::pair<std::string, std::string>> kReferences = {
    {"conv", "code"},   {"message", "conv_id"}, {"attachment", "message_id"}, {"pin", "conv_id"},
    {"draft", "conv_id"}, {"owner", "conv_id"}, {"readmark", "conv_id"},      {"invite", "conv_code"},
};

// Each table's rows as "id reference [sql_deleted] stamp".
using ChatState = std::map<std::string, std::vector<std::string>>;

class SqliteImportDeletesE2E : public DeviceRootTest {
protected:
    SqliteImportDeletesE2E() : DeviceRootTest("pellora-import-deletes-e2e-") {}

    void SetUp() override {
        DeviceRootTest::SetUp();
        startOnRoot();
    }

    // The answer to a call on the database `db`, which must be a success.
    json result(const std::string& db, const std::string& method, json params = json::object()) {
        params["database"] = db;
        const json answer = program_->call("PelloraSQLite." + method, params);
        EXPECT_TRUE(answer.contains("result")) << method << " " << params.dump() << ": " << answer.dump();
        return answer.value("result", json::object());
    }

    json importAnswer(const json& description) {
        return program_->call("PelloraSQLite.importFromJson", {{"jsonstring", description.dump()}});
    }

    void import(const json& description) {
        const json answer = importAnswer(description);
        EXPECT_TRUE(answer.contains("result")) << answer.dump();
    }

    json exportPartial(const std::string& db) {
        return result(db, "exportToJson", {{"jsonexportmode", "partial"}})["export"];
    }

    // A device holding the chat, synchronised since 2021.
    void device(const std::string& db) {
        import(chatDescription(db));
        result(db, "createConnection");
        result(db, "open");
        result(db, "createSyncTable");
        result(db, "setSyncDate", {{"syncdate", "2021-01-01T00:00:00.000Z"}});
    }

    void run(const std::string& db, const std::string& statement, json values = json::array()) {
        result(db, "run", {{"statement", statement}, {"values", std::move(values)}});
    }

    json rows(const std::string& db, const std::string& sql) {
        json values = result(db, "query", {{"statement", sql}, {"values", json::array()}})["values"];
        if (!values.empty()) values.erase(values.begin());
        return values;
    }

    // The chat's rows, a stamp at or after `since` shown as "now".
    ChatState state(const std::string& db, std::int64_t since) {
        ChatState out;
        for (const auto& [table, reference] : kReferences) {
            const bool synchronised = table != "draft";
            auto& lines = out[table];
            for (const json& row : rows(db, "SELECT id, " + reference + " AS ref, " +
                                                (synchronised ? "sql_deleted" : "NULL") +
                                                " AS deleted, last_modified FROM " + table + " ORDER BY id;")) {
                std::string line = row["id"].get<std::string>() + " " +
                                   (row["ref"].is_null() ? "-" : row["ref"].get<std::string>());
                if (synchronised) line += " " + std::to_string(row["deleted"].get<int>());
                const auto stamp = row["last_modified"].get<std::int64_t>();
                lines.push_back(line + " " + (stamp >= since ? std::string("now") : std::to_string(stamp)));
            }
        }
        return out;
    }

    // A partial description of the peer's rows, as its export would carry them.
    static json fromPeer(const std::string& db, json tables) {
        return {{"database", db}, {"version", 1}, {"encrypted", false}, {"mode", "partial"}, {"tables", tables}};
    }
};

json rowsOf(const char* table, json values) { return {{"name", table}, {"values", std::move(values)}}; }

// This device posted m4, with attachment a4, and invite i3 meanwhile: the
// peer, which deleted c1, never saw them.
const char* const kPostedHere[] = {
    "INSERT INTO message VALUES ('m4', 'c1', 0, 1000)",
    "INSERT INTO attachment VALUES ('a4', 'm4', 0, 1000)",
    "INSERT INTO invite VALUES ('i3', 'k1', 0, 1000)",
};

struct ImportCase {
    std::string name;
    std::string setup;  // run here first
    json tables;        // the peer's partial description
    ChatState changed;  // the tables that differ afterwards from what this device held
    std::string refusal;
};

class PeerDeletesAConversation : public SqliteImportDeletesE2E, public testing::WithParamInterface<ImportCase> {};

TEST_P(PeerDeletesAConversation, NoLiveRowHereReferencesItThroughAKeyWithAnAction) {
    device("here");
    for (const char* statement : kPostedHere) run("here", statement);
    if (!GetParam().setup.empty()) run("here", GetParam().setup);
    const ChatState held = state("here", std::numeric_limits<std::int64_t>::max());
    const std::int64_t since = std::time(nullptr);

    const json answer = importAnswer(fromPeer("here", GetParam().tables));
    if (!GetParam().refusal.empty()) {
        EXPECT_EQ(rejection(answer), GetParam().refusal);
        EXPECT_EQ(state("here", std::numeric_limits<std::int64_t>::max()), held);
        return;
    }
    ASSERT_TRUE(answer.contains("result")) << answer;
    ChatState expected = held;
    for (const auto& [table, lines] : GetParam().changed) expected[table] = lines;
    EXPECT_EQ(state("here", since), expected);
}

const json kC1Tombstone = rowsOf("conv", {{"c1", "k1", 1, 2000}});
const json kA1Tombstone = rowsOf("attachment", {{"a1", "m1", 1, 2000}});
json messages(json values) { return rowsOf("message", std::move(values)); }
const json kM1Tombstone = {"m1", "c1", 1, 2000};

// m1 is gone, m2 (which the peer did not send) and m4 marked with a4 below
// it, the pin's key nulled, the draft deleted, the invites by k1 marked; the
// read mark keeps pointing at c1.
const ChatState kC1GoneHere = {
    {"conv", {"c2 k2 0 1000"}},
    {"message", {"m2 c1 1 now", "m3 c2 0 1000", "m4 c1 1 now"}},
    {"attachment", {"a3 m3 0 1000", "a4 m4 1 now"}},
    {"pin", {"p1 - 0 now"}},
    {"draft", {}},
    {"invite", {"i1 k1 1 now", "i2 k2 0 1000", "i3 k1 1 now"}},
};

ChatState withMessages(std::vector<std::string> lines) {
    ChatState state = kC1GoneHere;
    state["message"] = std::move(lines);
    return state;
}

const std::string kRestrictRefusal =
    "importFromJson: Restrict mode related items exist please delete them first: rows of owner reference conv "
    "\"c1\"";

INSTANTIATE_TEST_SUITE_P(
    Table, PeerDeletesAConversation,
    testing::Values(
        ImportCase{"ItsChildrensTombstonesBeforeItsOwn", "",
                   {kA1Tombstone, messages({kM1Tombstone}), kC1Tombstone}, kC1GoneHere, ""},
        ImportCase{"ItsChildrensTombstonesAfterItsOwn", "",
                   {kC1Tombstone, messages({kM1Tombstone}), kA1Tombstone}, kC1GoneHere, ""},
        ImportCase{"WithATombstoneOfAMessageThisDeviceLacks", "",
                   {kC1Tombstone, messages({kM1Tombstone, {"m9", "c1", 1, 2000}}), kA1Tombstone},
                   withMessages({"m2 c1 1 now", "m3 c2 0 1000", "m4 c1 1 now", "m9 c1 1 2000"}), ""},
        ImportCase{"WithALiveMessageInIt", "",
                   {kC1Tombstone, messages({kM1Tombstone, {"m5", "c1", 0, 2000}}), kA1Tombstone},
                   withMessages({"m2 c1 1 now", "m3 c2 0 1000", "m4 c1 1 now", "m5 c1 1 now"}), ""},
        ImportCase{"ThatAnOwnerHereRestricts", "INSERT INTO owner VALUES ('o1', 'c1', 0, 1000)",
                   {messages({{"m3", "c2", 0, 3000}}), kC1Tombstone}, {}, kRestrictRefusal}),
    [](const testing::TestParamInfo<ImportCase>& info) { return info.param.name; });

// The whole round: the peer deletes c1 with the app's own DELETE, its
// partial export reaches this device, and this device's next partial export
// carries the rows it marked back to the peer.
TEST_F(SqliteImportDeletesE2E, TheNextExportCarriesTheMarkedChildrenAndThePeerHoldsNoLiveChild) {
    device("here");
    device("peer");
    for (const char* statement : kPostedHere) run("here", statement);
    const std::int64_t since = std::time(nullptr);

    run("peer", "DELETE FROM conv WHERE id = ?", {"c1"});
    json exported = exportPartial("peer");
    exported["database"] = "here";
    import(exported);
    EXPECT_EQ(state("here", since), (ChatState{
                                        {"conv", {"c2 k2 0 1000"}},
                                        {"message", {"m3 c2 0 1000", "m4 c1 1 now"}},
                                        {"attachment", {"a3 m3 0 1000", "a4 m4 1 now"}},
                                        {"pin", {"p1 - 0 now"}},
                                        {"draft", {}},
                                        {"owner", {"o2 c2 0 1000"}},
                                        {"readmark", {"r1 c1 0 1000"}},
                                        {"invite", {"i2 k2 0 1000", "i3 k1 1 now"}},
                                    }));

    json back = exportPartial("here");
    back["database"] = "peer";
    import(back);
    const ChatState peer = state("peer", since);
    EXPECT_EQ(peer.at("message"), (std::vector<std::string>{"m1 c1 1 now", "m2 c1 1 now", "m3 c2 0 1000",
                                                            "m4 c1 1 now"}));
    EXPECT_EQ(peer.at("attachment"), (std::vector<std::string>{"a1 m1 1 now", "a3 m3 0 1000", "a4 m4 1 now"}));
    EXPECT_EQ(peer.at("invite"), (std::vector<std::string>{"i1 k1 1 now", "i2 k2 0 1000", "i3 k1 1 now"}));
}

TEST_F(SqliteImportDeletesE2E, AFullImportWritesItsRowsAsGiven) {
    json full = chatDescription("fresh");
    full["tables"][0]["values"][0] = {"c1", "k1", 1, 2000};
    import(full);
    result("fresh", "createConnection");
    result("fresh", "open");
    const ChatState fresh = state("fresh", std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(fresh.at("conv"), (std::vector<std::string>{"c1 k1 1 2000", "c2 k2 0 1000"}));
    EXPECT_EQ(fresh.at("message"), (std::vector<std::string>{"m1 c1 0 1000", "m2 c1 0 1000", "m3 c2 0 1000"}));
    EXPECT_EQ(fresh.at("draft"), (std::vector<std::string>{"d1 c1 1000"}));
}

}  // namespace
