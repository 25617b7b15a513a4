/*
 * Runs one device of the sync cycle against a program started through ProgramHarness, with every
 * database request sent as "PelloraSQLite.<method>" on the "chat" database. start brings the
 * program up, and readColumns maps each synced table's columns so filtered can read the deleted
 * mark, modification time and version of incoming rows. takePeersChanges sends each peer
 * description through filtered, which builds a partial description of only the rows filterKeeps
 * accepts, before importFromJson. A device marked for a kill sends the import or purge without
 * waiting for its answer, kills the program once the journal file appears, and calls start again
 * on the same root.
 */
#include "tests/e2e/SyncCycleDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <stdexcept>

#include "tests/support/FolderWatch.h"

using nlohmann::json;

const std::vector<std::string> kSyncedTables = {"member", "channel", "label", "message", "reaction", "report"};

namespace {

const char* const kDatabase = "chat";
const char* const kDatabaseFile = "chatSQLite.db";
const char* const kPassphrase = "sync cycle passphrase";
// How long the record keeps a key: far beyond any run of the test.
constexpr std::int64_t kRecordKeptSeconds = 24 * 3600;

// The date text setSyncDate takes, for whole seconds since 1970.
std::string syncDateText(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    // Formats whole seconds as UTC with zero milliseconds: 0 gives "1970-01-01T00:00:00.000Z" and
    // 86400 gives "1970-01-02T00:00:00.000Z".
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &parts);
    return text;
}

// A refusal is recognised only by its message text, so the given words must match the plugin's
// error message as a substring.
bool refusedWith(const json& answer, const std::string& words) {
    return answer.contains("error") && rejection(answer).find(words) != std::string::npos;
}

}  // namespace

// lastCycle_ starts at construction, so the first sendChanges measures its elapsed time from here.
SyncCycleDevice::SyncCycleDevice(Settings settings, const SyncCycleRecipe& recipe, std::filesystem::path root)
    : settings_(std::move(settings)), recipe_(recipe), root_(std::move(root)),
      lastCycle_(std::chrono::steady_clock::now()) {}

SyncCycleDevice::~SyncCycleDevice() = default;

void SyncCycleDevice::start() {
    ProgramHarness::Options options;
    options.root = root_;
    options.configuration = pluginConfiguration(
        "PelloraSQLite", settings_.encrypted ? json{{"iosIsEncryption", true}, {"iosKeychainPrefix", "chat"}}
                                             : json::object());
    // Only the wall clock is shifted; the monotonic clock stays real, so steady_clock times across
    // restarts stay comparable.
    if (settings_.clockAheadSeconds != 0)
        options.environment = {std::string("LD_PRELOAD=") + PELLORA_FAKETIME_LIBRARY,
                               "FAKETIME=+" + std::to_string(settings_.clockAheadSeconds),
                               "FAKETIME_DONT_FAKE_MONOTONIC=1"};
    // The old program is destroyed before the new one is made, so two programs never have the same
    // root's database open at once.
    program_.reset();
    program_ = std::make_unique<ProgramHarness>(options);
    // The secret is set only on the very first start; later starts reuse it through the
    // connection's "secret" mode.
    if (!setUp_ && settings_.encrypted) result("setEncryptionSecret", {{"passphrase", kPassphrase}});
    json connection = {{"version", 1}};
    if (settings_.encrypted) connection.update({{"encrypted", true}, {"mode", "secret"}});
    result("createConnection", connection);
    result("open");
    // setUp_ survives restarts, so the tables and the sync table are created only once per device,
    // while the repair runs on every start.
    if (!setUp_) firstSetUp();
    readColumns();
    repair();
}

void SyncCycleDevice::firstSetUp() {
    result("execute", {{"statements", recipe_.tables}});
    // label is left out here and gets its stamp only after tagExistingTable has run on the tables
    // as they stand.
    for (const std::string& table : kSyncedTables)
        if (table != "label") result("execute", {{"statements", SyncCycleRecipe::forTable(recipe_.stamp, table)}});
    result("execute", {{"statements", recipe_.tagExistingTable}});
    result("execute", {{"statements", SyncCycleRecipe::forTable(recipe_.stamp, "label")}});
    result("createSyncTable");
    setUp_ = true;
}

void SyncCycleDevice::readColumns() {
    for (const std::string& table : kSyncedTables) {
        std::vector<std::string> names;
        // Ordering by cid gives each column's position in a row, which is where exported rows hold
        // their values; a missing column throws here rather than misreading rows later.
        for (const json& row : rows("SELECT name FROM pragma_table_info(?) ORDER BY cid;", {table}))
            names.push_back(row["name"].get<std::string>());
        const auto at = [&](const std::string& column) {
            const auto found = std::find(names.begin(), names.end(), column);
            if (found == names.end()) throw std::runtime_error(table + " has no column " + column);
            return static_cast<std::size_t>(found - names.begin());
        };
        positions_[table] = {at("sql_deleted"), at("last_modified"), at("ver")};
    }
}

json SyncCycleDevice::answer(const std::string& method, json params) {
    params["database"] = kDatabase;
    return program_->call("PelloraSQLite." + method, params);
}

json SyncCycleDevice::result(const std::string& method, json params) {
    const json given = answer(method, params);
    // The message carries the method, the parameters cut to 300 characters and the whole answer,
    // so a failing step can be told apart in the test output.
    if (!given.contains("result"))
        throw std::runtime_error(name() + ": " + method + " " + params.dump().substr(0, 300) + ": " + given.dump());
    return given["result"];
}

json SyncCycleDevice::run(const std::string& statement, json values) {
    return result("run", {{"statement", statement}, {"values", std::move(values)}})["changes"];
}

json SyncCycleDevice::rows(const std::string& statement, json values) {
    json found = result("query", {{"statement", statement}, {"values", std::move(values)}})["values"];
    // The first entry of a query's values is the column entry, so it is dropped; an empty answer
    // stays empty.
    if (!found.empty()) found.erase(found.begin());
    return found;
}

void SyncCycleDevice::repair() {
    result("execute", {{"statements", recipe_.repair}});
    changed();
}

json SyncCycleDevice::filtered(const json& description, json& keptMarks) {
    json out = {{"database", kDatabase},
                {"version", description.value("version", 1)},
                {"encrypted", settings_.encrypted},
                {"mode", "partial"},
                {"tables", json::array()}};
    for (const json& table : description.value("tables", json::array())) {
        const std::string name = table.value("name", "");
        const json values = table.value("values", json::array());
        // A table without rows is skipped before its positions are looked up.
        if (values.empty()) continue;
        const Positions& at = positions_.at(name);
        json keys = json::array();
        for (const json& row : values) keys.push_back(row[0]);
        // Keys are compared by their JSON text, so the id's type must match between the query's
        // rows and the incoming rows: 7 and "7" are different keys.
        std::map<std::string, StoredKey> known;  // by the key's JSON text
        for (const json& found : rows(SyncCycleRecipe::forTable(recipe_.filter, name), {keys.dump()})) {
            // A non-null sql_deleted means this device holds the row; a non-null "gone" means the
            // record has an entry for the key.
            StoredKey& key = known[found["id"].dump()];
            key.stored = !found["sql_deleted"].is_null();
            if (key.stored) {
                key.storedDeleted = found["sql_deleted"] == 1;
                key.lastModified = found["last_modified"].get<std::int64_t>();
                key.ver = found["ver"].get<std::string>();
            }
            key.inRecord = !found["gone"].is_null();
        }
        json kept = json::array();
        for (const json& row : values) {
            const IncomingRow incoming{row[at.deleted] == 1, row[at.lastModified].get<std::int64_t>(),
                                       row[at.ver].get<std::string>()};
            // known[] default-constructs an entry for a key the filter query returned nothing for.
            if (!filterKeeps(incoming, known[row[0].dump()])) continue;
            kept.push_back(row);
            // Each kept deletion is noted as [table, key, last_modified] for the record.
            if (incoming.deleted) keptMarks.push_back({name, row[0], incoming.lastModified});
        }
        if (kept.empty()) continue;
        // The copy keeps the table's other fields and replaces only its values with the kept rows.
        json keptTable = table;
        keptTable["values"] = std::move(kept);
        out["tables"].push_back(std::move(keptTable));
    }
    return out;
}

bool SyncCycleDevice::importDescription(const json& description) {
    json keptMarks = json::array();
    const json descriptionHere = filtered(description, keptMarks);
    // The kept marks are recorded before the import and before any kill, so a restarted device
    // still has them.
    if (!keptMarks.empty()) run(recipe_.recordKeptMarks, {keptMarks.dump()});
    // When filtering left nothing, nothing is imported and onChange is not called.
    if (descriptionHere["tables"].empty()) return true;
    const json params = {{"jsonstring", descriptionHere.dump()}};
    if (killIn_ == Step::import) {
        killDuring("importFromJson", params);
        return false;
    }
    json given = answer("importFromJson", params);
    // Only this refusal is retried, once, after a repair; any other failure, or a second refusal,
    // throws.
    if (refusedWith(given, "Restrict mode related items exist please delete them first")) {
        ++restrictRefusals_;
        repair();
        given = answer("importFromJson", params);
    }
    if (!given.contains("result")) throw std::runtime_error(name() + ": importFromJson: " + given.dump());
    changed();
    return true;
}

bool SyncCycleDevice::takePeersChanges(const Relay& relay) {
    // relayPlace_ is not advanced when an import is killed, so after the restart the same
    // description is taken again; the device's own posts are passed over.
    for (; relayPlace_ < relay.size(); ++relayPlace_) {
        if (relay[relayPlace_].from == name()) continue;
        if (!importDescription(relay[relayPlace_].description)) return false;
    }
    repair();
    return true;
}

bool SyncCycleDevice::sendChanges(Relay& relay) {
    // The clock query's row gives both "now" and the sync date restored at the end.
    const json clock = rows(recipe_.clock).at(0);
    const auto now = clock["now"].get<std::int64_t>();
    const auto sinceLastCycle = std::chrono::steady_clock::now() - lastCycle_;
    lastCycle_ = std::chrono::steady_clock::now();
    // When the stored sync date is ahead of now, the date is moved back by the time since the last
    // cycle rounded up plus one second: now 1000 and 2.3 s passed give 1000 - 3 - 1 = 996.
    if (now < result("getSyncDate")["syncDate"].get<std::int64_t>()) {
        const auto passed = std::chrono::duration<double>(sinceLastCycle).count();
        result("setSyncDate", {{"syncdate", syncDateText(now - static_cast<std::int64_t>(std::ceil(passed)) - 1)}});
    }
    const json exported = answer("exportToJson", {{"jsonexportmode", "partial"}});
    // "No data to synchronize" means nothing is posted; any other error throws.
    const bool sent = !refusedWith(exported, "No data to synchronize");
    if (sent) {
        if (!exported.contains("result")) throw std::runtime_error(name() + ": exportToJson: " + exported.dump());
        relay.push_back({name(), exported["result"]["export"]});
    }
    // The clock's sync date is set whether or not anything was sent.
    result("setSyncDate", {{"syncdate", clock["syncdate"]}});
    return sent;
}

std::int64_t SyncCycleDevice::rowsToPurge() {
    // The sync_table row with id 2 holds the last export date; without it nothing counts as
    // purgeable.
    const json lastExport = rows("SELECT sync_date FROM sync_table WHERE id = 2;");
    if (lastExport.empty()) return 0;
    std::int64_t count = 0;
    for (const std::string& table : kSyncedTables)
        count += rows("SELECT count(*) AS n FROM " + table + " WHERE sql_deleted = 1 AND last_modified < ?;",
                      {lastExport[0]["sync_date"]})[0]["n"]
                     .get<std::int64_t>();
    return count;
}

bool SyncCycleDevice::purge() {
    run(recipe_.recordStoredMarks);
    // The kill stays pending until a purge that would remove rows, so it always aims at a real
    // write.
    if (killIn_ == Step::purge && rowsToPurge() > 0) {
        killDuring("deleteExportedRows", json::object());
        return false;
    }
    const json given = answer("deleteExportedRows");
    // Refused before a first export, and while a RESTRICT row marked after
    // the export still references a mark it carried: the next cycle's purge.
    if (!given.contains("result")) {
        if (!refusedWith(given, "No last exported date available") &&
            !refusedWith(given, "FOREIGN KEY constraint failed"))
            throw std::runtime_error(name() + ": deleteExportedRows: " + given.dump());
        ++purgesRefused_;
    }
    changed();
    const auto now = rows(recipe_.clock).at(0)["now"].get<std::int64_t>();
    // Record entries older than 24 hours before the database clock's now are pruned.
    run(recipe_.pruneRecord, {now - kRecordKeptSeconds});
    return true;
}

void SyncCycleDevice::killDuring(const std::string& method, const json& params) {
    // Answers left over are checked before the kill, since the killed request's answer never
    // arrives.
    expectEveryRequestAnsweredOnce();
    const auto documents = root_ / "device/home/Documents";
    FolderWatch watch;
    watch.watch(documents);
    json request = params;
    request["database"] = kDatabase;
    program_->send("PelloraSQLite." + method, request);
    const std::string journal = std::string(kDatabaseFile) + "-journal";
    // Sending without waiting lets the journal's appearance mark the start of the write; the
    // outcome is then judged by whether the journal is still there after the kill.
    const bool begun = watch.waitFor(
        [&](const FolderWatch::Event& event) { return event.appeared() && event.name == journal; });
    program_->killNow();
    // The kill follows the journal's creation, and the program goes on until
    // it lands: a journal left behind says it caught the write under way.
    if (!begun) kills_.push_back(method + ": its write never began");
    else if (std::filesystem::exists(documents / journal)) kills_.push_back(method + ": killed inside its write");
    else kills_.push_back(method + ": killed after its write");
    // The pending kill is cleared before start, which also repairs the database as the app does at
    // launch.
    killIn_ = Step::none;
    start();
}

void SyncCycleDevice::expectEveryRequestAnsweredOnce() {
    // collect gathers what the program has handed out, so keptAnswers holds only answers no
    // request waited for.
    program_->collect();
    EXPECT_TRUE(program_->keptAnswers().empty())
        << name() << ": answers nobody waited for: " << json(program_->keptAnswers()).dump();
}
