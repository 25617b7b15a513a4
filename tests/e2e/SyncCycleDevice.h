#pragma once
// One device of a synchronised chat, driven over the transport as its web
// application would run the reference's cycle: the app's writes, then each
// round: take the peers' descriptions from the relay (filter, record,
// import, repair), send its own changes, purge. The device's program can be
// killed inside an import or a purge (at the moment its write begins, which
// the database's journal file marks) and is then started again on the same
// root, where the app begins with the repair.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e/SyncCycleRecipe.h"
#include "tests/support/ProgramHarness.h"

// What the relay holds: every description sent, in order. Each device keeps
// its own place in it and moves past a description once it has taken it.
struct RelayPost {
    std::string from;
    nlohmann::json description;
};
using Relay = std::vector<RelayPost>;

// The synchronised tables of the example, parents first.
extern const std::vector<std::string> kSyncedTables;

class SyncCycleDevice {
public:
    struct Settings {
        std::string name;
        bool encrypted = false;
        int clockAheadSeconds = 0;  // the program's clock runs that far ahead
    };

    SyncCycleDevice(Settings settings, const SyncCycleRecipe& recipe, std::filesystem::path root);
    ~SyncCycleDevice();

    const std::string& name() const { return settings_.name; }
    // From the next start of the program.
    void setClockAhead(int seconds) { settings_.clockAheadSeconds = seconds; }

    // Starts the program on the device's root (the first time: the
    // passphrase, the tables and the sync table), opens the database and runs
    // the repair, as the app does when it starts.
    void start();

    // The answer to a request of the database plugin on this device's database.
    nlohmann::json answer(const std::string& method, nlohmann::json params = nlohmann::json::object());
    // The result of a request that must succeed.
    nlohmann::json result(const std::string& method, nlohmann::json params = nlohmann::json::object());
    // A statement that must succeed; its "changes".
    nlohmann::json run(const std::string& statement, nlohmann::json values = nlohmann::json::array());
    // A query's rows, without the column entry.
    nlohmann::json rows(const std::string& statement, nlohmann::json values = nlohmann::json::array());

    // The cycle's steps. Each returns false when the program was killed in it
    // (the device then starts again and its round is over).
    bool takePeersChanges(const Relay& relay);
    // Whether it sent anything.
    bool sendChanges(Relay& relay);
    bool purge();
    void repair();

    // The next import that writes rows, or the next purge that removes rows, is killed.
    void killInNextImport() { killIn_ = Step::import; }
    void killInNextPurge() { killIn_ = Step::purge; }
    bool killPending() const { return killIn_ != Step::none; }
    // What each kill found: whether it caught the program inside the write.
    const std::vector<std::string>& killsDone() const { return kills_; }

    // Called after every step that may have changed rows.
    std::function<void(SyncCycleDevice&)> onChange;

    // Every request was answered exactly once: nothing left over after the
    // program handed out what it had.
    void expectEveryRequestAnsweredOnce();
    int purgesRefused() const { return purgesRefused_; }
    // Imports refused for a RESTRICT row here, and imported after the repair.
    int restrictRefusals() const { return restrictRefusals_; }

private:
    enum class Step { none, import, purge };
    struct Positions {
        std::size_t deleted = 0, lastModified = 0, ver = 0;
    };

    void changed() {
        if (onChange) onChange(*this);
    }
    void readColumns();
    void firstSetUp();
    // The description as this device imports it; the marks it keeps go to `keptMarks`.
    nlohmann::json filtered(const nlohmann::json& description, nlohmann::json& keptMarks);
    // False when the program was killed in it.
    bool importDescription(const nlohmann::json& description);
    // Sends the request, kills the program once its write has begun, starts it again.
    void killDuring(const std::string& method, const nlohmann::json& params);
    std::int64_t rowsToPurge();

    Settings settings_;
    const SyncCycleRecipe& recipe_;
    std::filesystem::path root_;
    std::unique_ptr<ProgramHarness> program_;
    bool setUp_ = false;
    std::map<std::string, Positions> positions_;
    std::size_t relayPlace_ = 0;
    std::chrono::steady_clock::time_point lastCycle_;
    Step killIn_ = Step::none;
    std::vector<std::string> kills_;
    int purgesRefused_ = 0;
    int restrictRefusals_ = 0;
};
