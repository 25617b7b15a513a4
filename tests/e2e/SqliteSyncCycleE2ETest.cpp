// Three devices of a team chat synchronise through a relay by the cycle of
// docs/plugins/PelloraSQLite.md ("Synchronisation"), with the page's own
// statements: two of them encrypted, one whose clock runs ahead until it is
// set right, one offline for rounds, a program killed inside an import and
// one inside a purge. A seeded schedule writes as the app would (posts,
// edits of rows other devices edit, two changes of a row in one second,
// deletes of channels and messages others post into or react to, members
// leaving); then quiet rounds run until no device has anything to send.
//
// Every version any device held of any row is noted. At the end the devices
// hold the same live rows, each the one the page's rules give over those
// versions (a row ever marked deleted is gone everywhere, otherwise the
// version of the latest stamp, then the greatest tag), no live row stands
// below a marked or missing parent through a key with an action, and every
// request was answered once. PELLORA_SYNC_SEEDS (seeds, comma-separated)
// and PELLORA_SYNC_ROUNDS set a longer run (bench/sync/sync-cycle-soak).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "tests/e2e/SyncCycleDevice.h"
#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;

std::vector<unsigned> seedsToRun() {
    std::vector<unsigned> seeds;
    if (const char* given = std::getenv("PELLORA_SYNC_SEEDS")) {
        std::stringstream list(given);
        for (std::string seed; std::getline(list, seed, ',');)
            if (!seed.empty()) seeds.push_back(static_cast<unsigned>(std::stoul(seed)));
    }
    if (seeds.empty()) seeds = {1, 2, 3};
    return seeds;
}

int writingRounds() {
    const char* given = std::getenv("PELLORA_SYNC_ROUNDS");
    return given ? std::max(12, std::atoi(given)) : 14;
}

// Every version of every row any device held, by table and key, then by tag.
class VersionLog {
public:
    struct Version {
        json row;
        std::int64_t lastModified = 0;
        bool deleted = false;
    };
    using Key = std::pair<std::string, std::string>;  // table, key's JSON text

    void note(SyncCycleDevice& device) {
        for (const std::string& table : kSyncedTables) {
            for (const json& row : device.rows("SELECT * FROM " + table + ";")) {
                const Key key{table, row["id"].dump()};
                const Version version{row, row["last_modified"].get<std::int64_t>(), row["sql_deleted"] == 1};
                auto [at, added] = versions_[key].emplace(row["ver"].get<std::string>(), version);
                EXPECT_TRUE(added || at->second.row == row)
                    << device.name() << ": two versions of " << table << " " << key.second << " share the tag "
                    << at->first << ": " << at->second.row << " and " << row;
                if (version.deleted) marked_.insert(key);
            }
        }
    }

    // Nothing when the key must be gone everywhere; otherwise its survivor.
    std::optional<json> survivor(const Key& key) const {
        if (marked_.count(key)) return std::nullopt;
        const Version* best = nullptr;
        std::string bestTag;
        for (const auto& [tag, version] : versions_.at(key)) {
            if (!best || version.lastModified > best->lastModified ||
                (version.lastModified == best->lastModified && tag > bestTag)) {
                best = &version;
                bestTag = tag;
            }
        }
        return best->row;
    }

    const std::map<Key, std::map<std::string, Version>>& versions() const { return versions_; }

private:
    std::map<Key, std::map<std::string, Version>> versions_;
    std::set<Key> marked_;
};

// The app's writes: what a user of the chat does on one device.
class ChatApp {
public:
    ChatApp(SyncCycleDevice& device, std::mt19937& random) : device_(device), random_(random) {}

    void seed() {
        for (int i = 0; i < 3; ++i) newRow("channel");
        for (int i = 0; i < 3; ++i) newRow("member");
        for (int i = 0; i < 2; ++i) newRow("label");
        for (int i = 0; i < 4; ++i) post();
    }

    void writeSomething() {
        struct Choice {
            int weight;
            void (ChatApp::*write)();
        };
        static const Choice choices[] = {
            {26, &ChatApp::post},          {18, &ChatApp::editHotMessage}, {8, &ChatApp::editTwiceInASecond},
            {12, &ChatApp::react},         {6, &ChatApp::report},          {6, &ChatApp::pinAuthor},
            {4, &ChatApp::renameChannel},  {3, &ChatApp::renameLabel},     {3, &ChatApp::editReaction},
            {3, &ChatApp::newChannel},     {3, &ChatApp::newMember},       {2, &ChatApp::newLabel},
            {5, &ChatApp::deleteMessage},  {2, &ChatApp::deleteChannel},   {2, &ChatApp::deleteMember},
        };
        int total = 0;
        for (const Choice& choice : choices) total += choice.weight;
        int pick = std::uniform_int_distribution<int>(0, total - 1)(random_);
        for (const Choice& choice : choices) {
            if (pick < choice.weight) return (this->*choice.write)();
            pick -= choice.weight;
        }
    }

private:
    std::string nextKey(const std::string& table) {
        return device_.name() + "-" + table.substr(0, 3) + std::to_string(++counter_);
    }
    std::string text(const std::string& what) {
        return what + " " + std::to_string(++counter_) + " by " + device_.name();
    }

    // A live row's key from the query's "id" column, or nothing.
    std::optional<std::string> pick(const std::string& query) {
        const json found = device_.rows(query);
        if (found.empty()) return std::nullopt;
        return found[std::uniform_int_distribution<std::size_t>(0, found.size() - 1)(random_)]["id"].get<std::string>();
    }
    std::optional<std::string> liveRow(const std::string& table) {
        return pick("SELECT id FROM " + table + " WHERE sql_deleted = 0 ORDER BY id;");
    }
    // A message whose channel is live here: one the user sees.
    std::optional<std::string> shownMessage(const std::string& limit = "") {
        return pick("SELECT m.id FROM message m JOIN channel c ON c.id = m.channel_id AND c.sql_deleted = 0 "
                    "WHERE m.sql_deleted = 0 ORDER BY m.id " + limit + ";");
    }
    json orNull(const std::optional<std::string>& key) { return key ? json(*key) : json(nullptr); }
    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random_) < percent; }

    void write(const std::string& statement, json values) {
        device_.run(statement, std::move(values));
        device_.onChange(device_);
    }

    void newRow(const std::string& table) {
        write("INSERT INTO " + table + " (id, name) VALUES (?, ?);", {nextKey(table), text(table)});
    }
    void newChannel() { newRow("channel"); }
    void newMember() { newRow("member"); }
    void newLabel() { newRow("label"); }

    void post() {
        const auto channel = liveRow("channel");
        if (!channel) return;
        const auto author = chance(75) ? liveRow("member") : std::nullopt;
        const auto label = chance(50) ? liveRow("label") : std::nullopt;
        write("INSERT INTO message (id, channel_id, author_id, label_id, body) VALUES (?, ?, ?, ?, ?);",
              {nextKey("message"), *channel, orNull(author), orNull(label), text("post")});
    }
    // The first messages of the chat, which every device edits.
    void editHotMessage() {
        if (const auto message = shownMessage("LIMIT 4"))
            write("UPDATE message SET body = ? WHERE id = ?;", {text("edit"), *message});
    }
    void editTwiceInASecond() {
        const auto message = shownMessage();
        if (!message) return;
        write("UPDATE message SET body = ? WHERE id = ?;", {text("typo"), *message});
        write("UPDATE message SET body = ? WHERE id = ?;", {text("fixed"), *message});
    }
    void react() {
        if (const auto message = shownMessage())
            write("INSERT INTO reaction (id, message_id, emoji) VALUES (?, ?, ?);",
                  {nextKey("reaction"), *message, "+1"});
    }
    void editReaction() {
        if (const auto reaction = liveRow("reaction"))
            write("UPDATE reaction SET emoji = ? WHERE id = ?;", {text("emoji"), *reaction});
    }
    void report() {
        if (const auto message = shownMessage())
            write("INSERT INTO report (id, message_id, reason) VALUES (?, ?, ?);",
                  {nextKey("report"), *message, "spam"});
    }
    void pinAuthor() {
        const auto message = shownMessage();
        const auto member = liveRow("member");
        if (message && member) write("UPDATE message SET author_id = ? WHERE id = ?;", {*member, *message});
    }
    void renameChannel() {
        if (const auto channel = liveRow("channel"))
            write("UPDATE channel SET name = ? WHERE id = ?;", {text("channel"), *channel});
    }
    void renameLabel() {
        if (const auto label = liveRow("label"))
            write("UPDATE label SET name = ? WHERE id = ?;", {text("label"), *label});
    }
    // Deletes as the page's app makes them: the reports first.
    // Half of them of the messages every device edits.
    void deleteMessage() {
        const auto message = shownMessage(chance(50) ? "LIMIT 4" : "");
        if (!message) return;
        write("DELETE FROM report WHERE message_id = ?;", {*message});
        write("DELETE FROM message WHERE id = ?;", {*message});
    }
    void deleteChannel() {
        // Keep one channel at least, so that the chat goes on.
        if (device_.rows("SELECT id FROM channel WHERE sql_deleted = 0;").size() < 2) return;
        const auto channel = liveRow("channel");
        write("DELETE FROM report WHERE message_id IN (SELECT id FROM message WHERE channel_id = ?);", {*channel});
        write("DELETE FROM channel WHERE id = ?;", {*channel});
    }
    void deleteMember() {
        if (device_.rows("SELECT id FROM member WHERE sql_deleted = 0;").size() < 2) return;
        write("DELETE FROM member WHERE id = ?;", {*liveRow("member")});
    }

    SyncCycleDevice& device_;
    std::mt19937& random_;
    int counter_ = 0;
};

// Live rows below a marked or missing parent, through the keys with an action.
const char* const kOrphansQuery =
    "SELECT 'message ' || m.id AS orphan FROM message m LEFT JOIN channel p ON p.id = m.channel_id AND "
    "p.sql_deleted = 0 WHERE m.sql_deleted = 0 AND p.id IS NULL "
    "UNION ALL SELECT 'message author ' || m.id FROM message m LEFT JOIN member p ON p.id = m.author_id AND "
    "p.sql_deleted = 0 WHERE m.sql_deleted = 0 AND m.author_id IS NOT NULL AND p.id IS NULL "
    "UNION ALL SELECT 'reaction ' || r.id FROM reaction r LEFT JOIN message p ON p.id = r.message_id AND "
    "p.sql_deleted = 0 WHERE r.sql_deleted = 0 AND p.id IS NULL "
    "UNION ALL SELECT 'report ' || r.id FROM report r LEFT JOIN message p ON p.id = r.message_id AND "
    "p.sql_deleted = 0 WHERE r.sql_deleted = 0 AND p.id IS NULL;";

class SqliteSyncCycleE2E : public testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("pellora-sync-cycle-" + std::to_string(::getpid()) + "-" + std::to_string(GetParam()));
        std::filesystem::remove_all(folder_);
        const SyncCycleDevice::Settings settings[] = {{"A", false, 0}, {"B", true, 0}, {"C", true, kClockAhead}};
        for (const auto& setting : settings) {
            std::filesystem::create_directories(folder_ / setting.name);
            devices_.push_back(std::make_unique<SyncCycleDevice>(setting, recipe_, folder_ / setting.name));
            devices_.back()->onChange = [this](SyncCycleDevice& device) { log_.note(device); };
        }
    }
    void TearDown() override {
        devices_.clear();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    SyncCycleDevice& device(const std::string& name) {
        for (auto& device : devices_)
            if (device->name() == name) return *device;
        throw std::runtime_error("no device " + name);
    }

    // One round of the page's cycle on the devices given, step by step on
    // all of them, each step in a random order: a device sends what it
    // wrote while the others may already have sent theirs, as devices
    // running side by side do. A device whose program a kill ended is done
    // for the round. Whether any device sent anything.
    bool round(std::vector<SyncCycleDevice*> online, std::mt19937& random) {
        std::shuffle(online.begin(), online.end(), random);
        std::vector<SyncCycleDevice*> going;
        for (SyncCycleDevice* device : online)
            if (device->takePeersChanges(relay_)) going.push_back(device);
        bool sent = false;
        std::shuffle(going.begin(), going.end(), random);
        for (SyncCycleDevice* device : going) sent = device->sendChanges(relay_) || sent;
        std::shuffle(going.begin(), going.end(), random);
        for (SyncCycleDevice* device : going) device->purge();
        return sent;
    }

    std::vector<SyncCycleDevice*> all() {
        std::vector<SyncCycleDevice*> devices;
        for (auto& device : devices_) devices.push_back(device.get());
        return devices;
    }

    static constexpr int kClockAhead = 5;
    const SyncCycleRecipe recipe_ = SyncCycleRecipe::fromPage();
    std::filesystem::path folder_;
    std::vector<std::unique_ptr<SyncCycleDevice>> devices_;
    Relay relay_;
    VersionLog log_;
};

TEST_P(SqliteSyncCycleE2E, ThreeDevicesConvergeOnTheVersionsThePagesRulesGive) {
    std::mt19937 random(GetParam());
    for (auto& device : devices_) device->start();
    std::map<std::string, ChatApp> apps;
    for (auto& device : devices_) apps.emplace(device->name(), ChatApp(*device, random));
    apps.at("A").seed();

    const int rounds = writingRounds();
    const int offlineFrom = 4, offlineUntil = 9;  // B writes offline meanwhile
    for (int round = 0; round < rounds; ++round) {
        if (round == 3) device("A").killInNextImport();
        if (round == 6) {
            // C's clock is set right when its program starts again after the kill.
            device("C").killInNextPurge();
            device("C").setClockAhead(0);
        }
        std::vector<SyncCycleDevice*> online, order = all();
        std::shuffle(order.begin(), order.end(), random);
        for (SyncCycleDevice* device : order) {
            const int writes = std::uniform_int_distribution<int>(1, 4)(random);
            for (int i = 0; i < writes; ++i) apps.at(device->name()).writeSomething();
            const bool offline = device->name() == "B" && round >= offlineFrom && round < offlineUntil;
            if (!offline) online.push_back(device);
        }
        this->round(online, random);
    }
    // Quiet rounds, until no device has anything to send. Stamps may run a
    // few seconds ahead (C's clock, edits within one second): wait for them.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (bool sent = true; sent;) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the devices kept sending";
        sent = round(all(), random);
        if (sent) std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    for (auto& device : devices_) {
        RecordProperty("kills" + device->name(), testing::PrintToString(device->killsDone()));
        RecordProperty("purgesRefused" + device->name(), device->purgesRefused());
        RecordProperty("restrictRefusals" + device->name(), device->restrictRefusals());
        EXPECT_FALSE(device->killPending()) << device->name() << " was never killed where it was to be";
    }

    // Each key's survivor, on every device.
    for (const auto& [key, versions] : log_.versions()) {
        const auto& [table, id] = key;
        const std::optional<json> survivor = log_.survivor(key);
        for (auto& device : devices_) {
            const json held = device->rows("SELECT * FROM " + table + " WHERE id = ? AND sql_deleted = 0;",
                                           {json::parse(id)});
            if (!survivor) {
                EXPECT_TRUE(held.empty()) << device->name() << " holds " << table << " " << id
                                          << " live, which a device deleted: " << held;
            } else {
                EXPECT_EQ(held, json::array({*survivor}))
                    << device->name() << ": " << table << " " << id << " of " << versions.size() << " versions";
            }
        }
    }
    // The same live rows everywhere, and none below a gone parent.
    for (const std::string& table : kSyncedTables) {
        const std::string live = "SELECT * FROM " + table + " WHERE sql_deleted = 0 ORDER BY id;";
        const json first = devices_.front()->rows(live);
        for (auto& device : devices_) EXPECT_EQ(device->rows(live), first) << table << " on " << device->name();
    }
    for (auto& device : devices_) {
        EXPECT_EQ(device->rows(kOrphansQuery), json::array()) << device->name();
        EXPECT_EQ(device->rows("PRAGMA quick_check;"), json::array({{{"quick_check", "ok"}}})) << device->name();
        device->expectEveryRequestAnsweredOnce();
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SqliteSyncCycleE2E, testing::ValuesIn(seedsToRun()));

}  // namespace
