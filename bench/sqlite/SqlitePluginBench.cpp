// The database plugin's call path (options in, result object out, in
// process) against a direct SQLCipher loop on the same data, in one run:
// a 10,000-row executeSet, single-row runs, and a query of 10,000 rows; and,
// on a synchronised table with a UNIQUE column, single-row inserts (which the
// plugin only looks at when it prepares them), a 10,000-row executeSet of
// INSERT OR REPLACE over its rows and single-row runs of INSERT OR REPLACE on
// those 10,000 rows (both watched: each new row's key and email looked up by
// the guard's trigger, whatever the table's size). Prints plugin/direct
// ratios at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/AnswerKindSink.h"
#include "bench/support/RatioReporter.h"
#include "platform/foundation/AppContainer.h"
#include "platform/security/InMemoryKeychain.h"
#include "platform/security/LocalAuthentication.h"
#include "plugins/sqlite/PelloraSQLitePlugin.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteHandle.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

// Sets the number of rows in each bulk set and in the queried table. It is also the first member
// number nextMember_ gives out, since the replace benchmarks use members 0 to kBulkRows - 1.
constexpr int kBulkRows = 10000;
// Sets the number of single-row calls per timed iteration, so items processed is iterations times
// 200.
constexpr int kSingleRuns = 200;
// Runs on both the plugin's database and the direct file, so both sides have the same tables; IF
// NOT EXISTS lets it run where the tables already exist. The defaults fill sql_deleted and
// last_modified when an insert names only email, or only id and email.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS item (id INTEGER PRIMARY KEY, name TEXT, price REAL);"
    "CREATE TABLE IF NOT EXISTS member (id INTEGER PRIMARY KEY, email TEXT UNIQUE, sql_deleted INTEGER DEFAULT 0, "
    "last_modified INTEGER DEFAULT 0);";
// The id is left to SQLite, so each run adds a row. The email must be new each time or the UNIQUE
// column rejects it, so callers take emails from nextMember.
constexpr const char* kMemberInsert = "INSERT INTO member (email) VALUES (?);";
constexpr const char* kMemberReplace = "INSERT OR REPLACE INTO member (id, email) VALUES (?, ?);";

// Gives deterministic row data shared by plugin and direct inserts, so both sides write identical
// rows: row 3 gives item-3 at 0.75.
std::string nameOf(int row) { return "item-" + std::to_string(row); }
double priceOf(int row) { return row * 0.25; }

// One simulated device with a loaded plugin and a plain handle beside it.
class Bench {
public:
    // Built on first use by whichever benchmark runs first and kept for the whole process. Every
    // benchmark therefore works on the same two databases and sees the rows earlier ones left
    // behind.
    static Bench& shared() {
        static Bench bench;
        return bench;
    }

    // Runs a plugin method and fails the benchmark on a rejection. The answer
    // is not kept: the sink only notes how the call ended.
    void call(benchmark::State& state, const std::string& method, BridgeObject options) {
        // A new sink per call means resolvedOnce counts only this call's answers. It is checked as
        // soon as invokeMethod returns, so an answer that arrives later counts as none and the
        // benchmark is skipped with an error.
        auto sink = std::make_shared<AnswerKindSink>();
        plugin_->invokeMethod(method, std::make_shared<BridgeCall>("bench", method, std::move(options), sink));
        if (!sink->resolvedOnce()) state.SkipWithError((method + " was not resolved: " + sink->message()).c_str());
    }

    void pluginReset(benchmark::State& state) {
        // Empties both tables in one execute call. nextMember_ is not reset, so later member
        // emails still differ from any given before.
        call(state, "execute", {{"database", "bench"}, {"statements", "DELETE FROM item; DELETE FROM member;"}});
    }

    sqlite3* direct() const { return direct_.get(); }

    // A member number not given out before, so that every insert of a
    // member (into either database, in any run) has an email of its own.
    int nextMember() { return nextMember_++; }

    void directExec(const char* sql) { sqlite3_exec(direct_.get(), sql, nullptr, nullptr, nullptr); }

private:
    Bench() {
        // The process id keeps concurrent runs apart, and remove_all clears whatever an earlier
        // process with the same id left there.
        root_ = std::filesystem::temp_directory_path() / ("sqlite-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        auto container = std::make_shared<AppContainer>(root_);
        std::error_code error;
        container->createFolders(error);
        // The container and an in-memory keychain are made current before the plugin is created
        // and loaded.
        AppContainer::setCurrent(container);
        setCurrentKeychain(std::make_shared<InMemoryKeychain>());
        host_ = std::make_unique<TestHost>();
        plugin_ = std::make_unique<PelloraSQLitePlugin>(host_->host.get(), "PelloraSQLitePlugin", "PelloraSQLite");
        plugin_->load();
        // Each set-up step must resolve before the next is sent: connection, open, schema, then
        // createSyncTable once the tables exist.
        runSetup("createConnection", {{"database", "bench"}});
        runSetup("open", {{"database", "bench"}});
        runSetup("execute", {{"database", "bench"}, {"statements", kSchema}});
        runSetup("createSyncTable", {{"database", "bench"}});

        sqlite3* raw = nullptr;
        // The direct file sits in the same documents folder and is opened in serialized mode. It
        // gets the schema but no createSyncTable call, so its member table has only the schema's
        // own constraints.
        const auto path = container->documentsFolder() / "directSQLite.db";
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr);
        direct_.reset(raw);
        directExec(kSchema);
    }

    ~Bench() {
        // Runs at static destruction after main returns. The plugin and the direct handle are
        // released before the folder holding their files is removed.
        plugin_.reset();
        direct_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // Unlike call, a failure here ends the process with status 1, since no benchmark can run
    // without the database. Only the first answer is checked.
    void runSetup(const std::string& method, BridgeObject options) {
        auto [bridgeCall, sink] = host_->makeCall(method, std::move(options));
        plugin_->invokeMethod(method, bridgeCall);
        auto answers = sink->answers();
        if (answers.empty() || answers[0].kind != BridgeCallAnswer::Kind::resolved) {
            std::fprintf(stderr, "set-up %s failed: %s\n", method.c_str(),
                         answers.empty() ? "no answer" : answers[0].message.c_str());
            std::exit(1);
        }
    }

    std::filesystem::path root_;
    std::unique_ptr<TestHost> host_;
    std::unique_ptr<PelloraSQLitePlugin> plugin_;
    SqliteHandle direct_;
    int nextMember_ = kBulkRows;  // the replaced members are 0 to kBulkRows - 1
};

// Builds one set entry holding all 10,000 value rows for a single statement. Callers build it
// outside the timed loop so the build is not measured.
BridgeArray bulkSet() {
    BridgeArray rows;
    rows.reserve(kBulkRows);
    for (int row = 0; row < kBulkRows; ++row) rows.push_back(BridgeArray{nameOf(row), priceOf(row)});
    return BridgeArray{BridgeObject{{"statement", "INSERT INTO item (name, price) VALUES (?, ?);"}, {"values", rows}}};
}

// Prepares on every call, so the single-insert benchmark pays one prepare per row.
// SQLITE_TRANSIENT makes SQLite copy the name, whose string ends with each pass of the loop.
void insertDirect(sqlite3* db, int first, int count) {
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO item (name, price) VALUES (?, ?);", -1, &raw, nullptr);
    SqliteStatement statement(raw);
    for (int row = first; row < first + count; ++row) {
        const std::string name = nameOf(row);
        sqlite3_bind_text(statement.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(statement.get(), 2, priceOf(row));
        sqlite3_step(statement.get());
        sqlite3_reset(statement.get());
    }
}

void BM_ExecuteSetBulk_Plugin(benchmark::State& state) {
    auto& bench = Bench::shared();
    const BridgeArray set = bulkSet();
    for (auto _ : state) {
        // The reset is paused out, so only the executeSet of 10,000 rows is timed, always into an
        // empty item table.
        state.PauseTiming();
        bench.pluginReset(state);
        state.ResumeTiming();
        bench.call(state, "executeSet", {{"database", "bench"}, {"set", set}});
    }
    state.SetItemsProcessed(state.iterations() * kBulkRows);
}

void BM_ExecuteSetBulk_Direct(benchmark::State& state) {
    auto& bench = Bench::shared();
    for (auto _ : state) {
        state.PauseTiming();
        // Same shape as the plugin side: the table is emptied untimed, then the 10,000 inserts are
        // timed inside one explicit transaction.
        bench.directExec("DELETE FROM item;");
        state.ResumeTiming();
        bench.directExec("BEGIN TRANSACTION;");
        insertDirect(bench.direct(), 0, kBulkRows);
        bench.directExec("COMMIT TRANSACTION;");
    }
    state.SetItemsProcessed(state.iterations() * kBulkRows);
}

// Each run is its own statement in its own transaction, as the plugin's default.
void BM_RunSingleInserts_Plugin(benchmark::State& state) {
    // No reset here: each iteration adds 200 more item rows on top of whatever earlier benchmarks
    // left, with repeated names, which item allows.
    auto& bench = Bench::shared();
    for (auto _ : state) {
        for (int row = 0; row < kSingleRuns; ++row) {
            bench.call(state, "run", {{"database", "bench"},
                                      {"statement", "INSERT INTO item (name, price) VALUES (?, ?);"},
                                      {"values", BridgeArray{nameOf(row), priceOf(row)}}});
        }
    }
    state.SetItemsProcessed(state.iterations() * kSingleRuns);
}

void BM_RunSingleInserts_Direct(benchmark::State& state) {
    auto& bench = Bench::shared();
    for (auto _ : state) {
        for (int row = 0; row < kSingleRuns; ++row) {
            // An explicit transaction per row stands for the plugin's per-run one.
            bench.directExec("BEGIN TRANSACTION;");
            insertDirect(bench.direct(), row, 1);
            bench.directExec("COMMIT TRANSACTION;");
        }
    }
    state.SetItemsProcessed(state.iterations() * kSingleRuns);
}

std::string emailOf(int row) { return "member-" + std::to_string(row) + "@example.com"; }

// Each run is its own statement in its own transaction, as the plugin's default.
void BM_RunSyncInserts_Plugin(benchmark::State& state) {
    auto& bench = Bench::shared();
    for (auto _ : state) {
        for (int row = 0; row < kSingleRuns; ++row) {
            // Each email comes from nextMember, so the UNIQUE column never meets a duplicate. A
            // duplicate would reject the call and skip the benchmark.
            bench.call(state, "run", {{"database", "bench"},
                                      {"statement", kMemberInsert},
                                      {"values", BridgeArray{emailOf(bench.nextMember())}}});
        }
    }
    state.SetItemsProcessed(state.iterations() * kSingleRuns);
}

void BM_RunSyncInserts_Direct(benchmark::State& state) {
    auto& bench = Bench::shared();
    sqlite3_stmt* raw = nullptr;
    // Prepared once before timing and reused for every row through bind, step and reset.
    sqlite3_prepare_v2(bench.direct(), kMemberInsert, -1, &raw, nullptr);
    SqliteStatement statement(raw);
    for (auto _ : state) {
        for (int row = 0; row < kSingleRuns; ++row) {
            bench.directExec("BEGIN TRANSACTION;");
            const std::string email = emailOf(bench.nextMember());
            sqlite3_bind_text(statement.get(), 1, email.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(statement.get());
            sqlite3_reset(statement.get());
            bench.directExec("COMMIT TRANSACTION;");
        }
    }
    state.SetItemsProcessed(state.iterations() * kSingleRuns);
}

BridgeArray replaceSet() {
    BridgeArray rows(kBulkRows);
    for (int row = 0; row < kBulkRows; ++row) rows[row] = BridgeArray{row + 1, emailOf(row)};
    return BridgeArray{BridgeObject{{"statement", kMemberReplace}, {"values", rows}}};
}

// Every row rewritten under its own key: the check passes, and is paid.
void BM_ExecuteSetReplaceBulk_Plugin(benchmark::State& state) {
    auto& bench = Bench::shared();
    const BridgeArray set = replaceSet();
    // The reset removes members left by the insert benchmarks, and the first untimed executeSet
    // fills ids 1 to 10,000. Every timed set therefore replaces existing rows in a table of
    // exactly 10,000.
    bench.pluginReset(state);
    bench.call(state, "executeSet", {{"database", "bench"}, {"set", set}});
    for (auto _ : state) bench.call(state, "executeSet", {{"database", "bench"}, {"set", set}});
    state.SetItemsProcessed(state.iterations() * kBulkRows);
}

void replaceMembersDirect(sqlite3* db) {
    // Opens no transaction of its own: timed callers wrap it in one, while the untimed fills run
    // it in autocommit.
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db, kMemberReplace, -1, &raw, nullptr);
    SqliteStatement statement(raw);
    for (int row = 0; row < kBulkRows; ++row) {
        const std::string email = emailOf(row);
        sqlite3_bind_int64(statement.get(), 1, row + 1);
        sqlite3_bind_text(statement.get(), 2, email.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(statement.get());
        sqlite3_reset(statement.get());
    }
}

void BM_ExecuteSetReplaceBulk_Direct(benchmark::State& state) {
    auto& bench = Bench::shared();
    // The table is emptied and filled before timing, to match the plugin side's 10,000 existing
    // rows.
    bench.directExec("DELETE FROM member;");
    replaceMembersDirect(bench.direct());
    for (auto _ : state) {
        bench.directExec("BEGIN TRANSACTION;");
        replaceMembersDirect(bench.direct());
        bench.directExec("COMMIT TRANSACTION;");
    }
    state.SetItemsProcessed(state.iterations() * kBulkRows);
}

// A sync loop's single-row writes into a full synchronised table, each
// rewriting a row under its own key, each run in its own transaction.
void BM_RunSyncReplaces_Plugin(benchmark::State& state) {
    auto& bench = Bench::shared();
    // Filled once before timing. Each run rewrites one of ids 1 to 200 in place, so the table
    // stays at 10,000 rows through every iteration.
    bench.pluginReset(state);
    bench.call(state, "executeSet", {{"database", "bench"}, {"set", replaceSet()}});
    for (auto _ : state) {
        for (int row = 0; row < kSingleRuns; ++row) {
            bench.call(state, "run", {{"database", "bench"},
                                      {"statement", kMemberReplace},
                                      {"values", BridgeArray{row + 1, emailOf(row)}}});
        }
    }
    state.SetItemsProcessed(state.iterations() * kSingleRuns);
}

void BM_RunSyncReplaces_Direct(benchmark::State& state) {
    auto& bench = Bench::shared();
    // Uses the same untimed fill, with the statement prepared once outside the timed loop.
    bench.directExec("DELETE FROM member;");
    replaceMembersDirect(bench.direct());
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(bench.direct(), kMemberReplace, -1, &raw, nullptr);
    SqliteStatement statement(raw);
    for (auto _ : state) {
        for (int row = 0; row < kSingleRuns; ++row) {
            bench.directExec("BEGIN TRANSACTION;");
            const std::string email = emailOf(row);
            sqlite3_bind_int64(statement.get(), 1, row + 1);
            sqlite3_bind_text(statement.get(), 2, email.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(statement.get());
            sqlite3_reset(statement.get());
            bench.directExec("COMMIT TRANSACTION;");
        }
    }
    state.SetItemsProcessed(state.iterations() * kSingleRuns);
}

// Gives both sides the same 10,000 item rows, whatever the single-insert benchmarks left; the
// plugin reset also empties member. Each query benchmark calls it before timing.
void fillBoth(benchmark::State& state) {
    auto& bench = Bench::shared();
    bench.pluginReset(state);
    bench.call(state, "executeSet", {{"database", "bench"}, {"set", bulkSet()}});
    bench.directExec("DELETE FROM item;");
    bench.directExec("BEGIN TRANSACTION;");
    insertDirect(bench.direct(), 0, kBulkRows);
    bench.directExec("COMMIT TRANSACTION;");
}

void BM_Query10000Rows_Plugin(benchmark::State& state) {
    auto& bench = Bench::shared();
    fillBoth(state);
    for (auto _ : state) {
        // Passes an empty values array because the statement has no parameters. The sink keeps
        // only how the call ended, not the rows.
        bench.call(state, "query", {{"database", "bench"},
                                    {"statement", "SELECT id, name, price FROM item;"},
                                    {"values", BridgeArray{}}});
    }
    state.SetItemsProcessed(state.iterations() * kBulkRows);
}

// The direct loop reads every column of every row into plain values.
void BM_Query10000Rows_Direct(benchmark::State& state) {
    auto& bench = Bench::shared();
    fillBoth(state);
    for (auto _ : state) {
        sqlite3_stmt* raw = nullptr;
        // Prepared in each iteration, as part of the timed work.
        sqlite3_prepare_v2(bench.direct(), "SELECT id, name, price FROM item;", -1, &raw, nullptr);
        SqliteStatement statement(raw);
        std::vector<std::tuple<std::int64_t, std::string, double>> rows;
        while (sqlite3_step(statement.get()) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 1));
            rows.emplace_back(sqlite3_column_int64(statement.get(), 0), text ? text : "",
                              sqlite3_column_double(statement.get(), 2));
        }
        // Keeps the collected rows from being optimised away.
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * kBulkRows);
}

// Benchmarks run in this registration order on the one shared Bench. Each pair's Plugin run
// therefore comes just before its Direct run, and the sync inserts run before the replace
// benchmarks reset the member table.
BENCHMARK(BM_ExecuteSetBulk_Plugin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecuteSetBulk_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunSingleInserts_Plugin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunSingleInserts_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Query10000Rows_Plugin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Query10000Rows_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunSyncInserts_Plugin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunSyncInserts_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecuteSetReplaceBulk_Plugin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecuteSetReplaceBulk_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunSyncReplaces_Plugin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunSyncReplaces_Direct)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // No prompt may wait: the plugin is loaded without biometric protection anyway.
    BiometricDevice::setCurrent(std::make_shared<BiometricDevice>());
    benchmark::Initialize(&argc, argv);
    // Flags the library did not consume end the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Each stem names a Plugin/Direct pair; the ratio's label is the stem without its BM_ prefix.
    RatioReporter reporter({"BM_ExecuteSetBulk", "BM_RunSingleInserts", "BM_Query10000Rows", "BM_RunSyncInserts",
                            "BM_ExecuteSetReplaceBulk"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
