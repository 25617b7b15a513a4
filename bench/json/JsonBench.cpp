// The database plugin's JSON description, in process, in one run:
// - isJsonValid on descriptions of 25,000, 100,000 and 400,000 index objects
//   against a plain parse of the same text (the ratio stays flat when the
//   check grows linearly);
// - importFromJson of 100,000 rows against a plain parse followed by one
//   prepared INSERT per row, and exportToJson of the same rows against a loop
//   that steps them into a JSON array;
// - a partial importFromJson of 1,000 tombstones of conversations whose
//   1,000,000 messages reference them through an unindexed ON DELETE CASCADE
//   key (100,000 of them the tombstones'), against the same deletes followed
//   by the one UPDATE that marks those messages.
// Prints the import's peak memory growth over the size of its text first (in
// a fresh process), then plugin/direct ratios; `--benchmark_filter=none`
// prints only the former. Run with --benchmark_repetitions=5 for medians.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/support/RatioReporter.h"
#include "platform/foundation/AppContainer.h"
#include "platform/security/InMemoryKeychain.h"
#include "plugins/sqlite/PelloraSQLitePlugin.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteHandle.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

constexpr int kRows = 100000;
constexpr const char* kColumns =
    R"([{"column":"id","value":"INTEGER PRIMARY KEY NOT NULL"},{"column":"name","value":"TEXT"},)"
    R"({"column":"price","value":"REAL"},{"column":"quantity","value":"INTEGER"},{"column":"note","value":"TEXT"}])";

std::string indexDescription(int indexes) {
    std::string text = R"({"database":"valid","version":1,"encrypted":false,"mode":"full","tables":[)"
                       R"({"name":"item","schema":)";
    text += kColumns;
    text += R"(,"indexes":[)";
    for (int i = 0; i < indexes; ++i) {
        text += (i ? "," : "");
        text += R"({"name":"ix)" + std::to_string(i) + R"(","value":"name"})";
    }
    return text + "]}]}";
}

std::string rowsDescription() {
    std::string text = R"({"database":"rows","version":1,"overwrite":true,"encrypted":false,"mode":"full",)"
                       R"("tables":[{"name":"item","schema":)";
    text += kColumns;
    text += R"(,"values":[)";
    for (int i = 0; i < kRows; ++i) {
        text += (i ? "," : "");
        text += "[" + std::to_string(i) + ",\"item-" + std::to_string(i) + "\"," + std::to_string(i * 0.25) + "," +
                std::to_string(i % 97) + ",\"a note on row " + std::to_string(i) + "\"]";
    }
    return text + "]}]}";
}

// Keeps only how a call ended, so that no answer is copied.
struct OutcomeSink final : BridgeCallSink {
    void deliver(const BridgeCall&, const BridgeCallAnswer& answer) override {
        resolved = answer.kind == BridgeCallAnswer::Kind::resolved;
        message = answer.message;
    }
    bool resolved = false;
    std::string message = "no answer";
};

class Bench {
public:
    static Bench& shared() {
        static Bench bench;
        return bench;
    }

    // Runs a plugin method; false (and the message on standard error) on a rejection.
    bool call(const std::string& method, BridgeObject options) {
        auto sink = std::make_shared<OutcomeSink>();
        plugin_->invokeMethod(method, std::make_shared<BridgeCall>("1", method, std::move(options), sink));
        if (sink->resolved) return true;
        std::fprintf(stderr, "%s: %s\n", method.c_str(), sink->message.c_str());
        return false;
    }

    const std::filesystem::path& documents() const { return documents_; }

private:
    Bench() {
        root_ = std::filesystem::temp_directory_path() / ("json-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        auto container = std::make_shared<AppContainer>(root_);
        std::error_code error;
        container->createFolders(error);
        documents_ = container->documentsFolder();
        AppContainer::setCurrent(container);
        setCurrentKeychain(std::make_shared<InMemoryKeychain>());
        host_ = std::make_unique<TestHost>();
        plugin_ = std::make_unique<PelloraSQLitePlugin>(host_->host.get(), "PelloraSQLitePlugin", "PelloraSQLite");
        plugin_->load();
    }
    ~Bench() {
        plugin_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::filesystem::path root_, documents_;
    std::unique_ptr<TestHost> host_;
    std::unique_ptr<PelloraSQLitePlugin> plugin_;
};

void isJsonValidPlugin(benchmark::State& state, int indexes) {
    const std::string text = indexDescription(indexes);
    for (auto _ : state) {
        if (!Bench::shared().call("isJsonValid", {{"jsonstring", text}})) state.SkipWithError("isJsonValid failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void isJsonValidDirect(benchmark::State& state, int indexes) {
    const std::string text = indexDescription(indexes);
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

const std::string& rowsText() {
    static const std::string text = rowsDescription();
    return text;
}

void BM_Import100k_Plugin(benchmark::State& state) {
    for (auto _ : state) {
        if (!Bench::shared().call("importFromJson", {{"jsonstring", rowsText()}}))
            state.SkipWithError("importFromJson failed");
    }
}

// A plain parse, then the table and one prepared INSERT per row, in one transaction.
void BM_Import100k_Direct(benchmark::State& state) {
    const auto path = Bench::shared().documents() / "directSQLite.db";
    for (auto _ : state) {
        std::filesystem::remove(path);
        const nlohmann::json description = nlohmann::json::parse(rowsText());
        sqlite3* raw = nullptr;
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        SqliteHandle db(raw);
        sqlite3_exec(raw,
                     "BEGIN; CREATE TABLE item (id INTEGER PRIMARY KEY NOT NULL, name TEXT, price REAL, "
                     "quantity INTEGER, note TEXT);",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* prepared = nullptr;
        sqlite3_prepare_v2(raw, "INSERT INTO item VALUES (?,?,?,?,?);", -1, &prepared, nullptr);
        SqliteStatement insert(prepared);
        for (const auto& row : description["tables"][0]["values"]) {
            sqlite3_bind_int64(prepared, 1, row[0].get<std::int64_t>());
            const auto& name = row[1].get_ref<const std::string&>();
            sqlite3_bind_text(prepared, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
            sqlite3_bind_double(prepared, 3, row[2].get<double>());
            sqlite3_bind_int64(prepared, 4, row[3].get<std::int64_t>());
            const auto& note = row[4].get_ref<const std::string&>();
            sqlite3_bind_text(prepared, 5, note.data(), static_cast<int>(note.size()), SQLITE_STATIC);
            sqlite3_step(prepared);
            sqlite3_reset(prepared);
        }
        sqlite3_exec(raw, "COMMIT;", nullptr, nullptr, nullptr);
    }
}

void importOnce() {
    static bool imported = false;
    if (!imported) imported = Bench::shared().call("importFromJson", {{"jsonstring", rowsText()}});
}

void BM_Export100k_Plugin(benchmark::State& state) {
    importOnce();
    auto& bench = Bench::shared();
    bench.call("createConnection", {{"database", "rows"}});
    bench.call("open", {{"database", "rows"}});
    for (auto _ : state) {
        if (!bench.call("exportToJson", {{"database", "rows"}, {"jsonexportmode", "full"}}))
            state.SkipWithError("exportToJson failed");
    }
    bench.call("close", {{"database", "rows"}});
}

// Every row stepped into a JSON array of cells.
void BM_Export100k_Direct(benchmark::State& state) {
    importOnce();
    sqlite3* raw = nullptr;
    sqlite3_open_v2((Bench::shared().documents() / "rowsSQLite.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    SqliteHandle db(raw);
    for (auto _ : state) {
        sqlite3_stmt* prepared = nullptr;
        sqlite3_prepare_v2(raw, "SELECT * FROM item;", -1, &prepared, nullptr);
        SqliteStatement select(prepared);
        nlohmann::json rows = nlohmann::json::array();
        while (sqlite3_step(prepared) == SQLITE_ROW) {
            nlohmann::json row = nlohmann::json::array();
            row.push_back(sqlite3_column_int64(prepared, 0));
            row.push_back(reinterpret_cast<const char*>(sqlite3_column_text(prepared, 1)));
            row.push_back(sqlite3_column_double(prepared, 2));
            row.push_back(sqlite3_column_int64(prepared, 3));
            row.push_back(reinterpret_cast<const char*>(sqlite3_column_text(prepared, 4)));
            rows.push_back(std::move(row));
        }
        benchmark::DoNotOptimize(rows);
    }
}

constexpr int kConversations = 10000;
constexpr int kMessages = 1000000;
constexpr int kTombstones = 1000;

// Conversations and their messages, made once; each run starts from a copy.
const std::filesystem::path& tombstoneTemplate() {
    static const std::filesystem::path path = [] {
        const auto file = Bench::shared().documents() / "tombstones.template";
        sqlite3* raw = nullptr;
        sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        SqliteHandle db(raw);
        const std::string build =
            "BEGIN; CREATE TABLE conv (id TEXT PRIMARY KEY NOT NULL, sql_deleted INTEGER DEFAULT 0, last_modified "
            "INTEGER);"
            "CREATE TABLE message (id INTEGER PRIMARY KEY NOT NULL, conv_id TEXT REFERENCES conv(id) ON DELETE "
            "CASCADE, body TEXT, sql_deleted INTEGER DEFAULT 0, last_modified INTEGER);"
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(kConversations - 1) +
            ") INSERT INTO conv SELECT 'c' || i, 0, 1000 FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(kMessages - 1) + ") INSERT INTO message SELECT i, 'c' || (i % " +
            std::to_string(kConversations) + "), 'message ' || i, 0, 1000 FROM n; COMMIT;";
        sqlite3_exec(raw, build.c_str(), nullptr, nullptr, nullptr);
        return file;
    }();
    return path;
}

void copyTemplateTo(const std::filesystem::path& file) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(file.string() + suffix);
    std::filesystem::copy_file(tombstoneTemplate(), file);
}

const std::string& tombstonesText() {
    static const std::string text = [] {
        nlohmann::json values = nlohmann::json::array();
        for (int i = 0; i < kTombstones; ++i) values.push_back({"c" + std::to_string(i), 1, 2000});
        return nlohmann::json{{"database", "tombstones"}, {"version", 1}, {"encrypted", false}, {"mode", "partial"},
                              {"tables", {{{"name", "conv"}, {"values", values}}}}}
            .dump();
    }();
    return text;
}

// The messages a run marked: every one of the tombstones' conversations.
void checkMarkedMessages(benchmark::State& state, const std::filesystem::path& file) {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    SqliteHandle db(raw);
    sqlite3_stmt* prepared = nullptr;
    sqlite3_prepare_v2(raw, "SELECT count(*) FROM message WHERE sql_deleted = 1;", -1, &prepared, nullptr);
    SqliteStatement count(prepared);
    const bool marked = sqlite3_step(prepared) == SQLITE_ROW &&
                        sqlite3_column_int64(prepared, 0) == kMessages / kConversations * kTombstones;
    if (!marked) state.SkipWithError("the tombstones' messages are not all marked");
}

// `body` on a fresh copy of the template at `name` in each iteration (the
// copy untimed), then the marks of the last.
template <class Body>
void onFreshCopies(benchmark::State& state, const std::string& name, Body&& body) {
    const auto file = Bench::shared().documents() / name;
    for (auto _ : state) {
        state.PauseTiming();
        copyTemplateTo(file);
        state.ResumeTiming();
        body(file);
    }
    checkMarkedMessages(state, file);
}

void BM_Tombstones1kOver1M_Plugin(benchmark::State& state) {
    onFreshCopies(state, "tombstonesSQLite.db", [&](const std::filesystem::path&) {
        if (!Bench::shared().call("importFromJson", {{"jsonstring", tombstonesText()}}))
            state.SkipWithError("importFromJson failed");
    });
}

// The tombstones' deletes, one prepared DELETE per row, then one UPDATE of
// their messages, in one transaction.
void BM_Tombstones1kOver1M_Direct(benchmark::State& state) {
    onFreshCopies(state, "directTombstones.db", [](const std::filesystem::path& file) {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        SqliteHandle db(raw);
        sqlite3_exec(raw, "BEGIN;", nullptr, nullptr, nullptr);
        sqlite3_stmt* prepared = nullptr;
        sqlite3_prepare_v2(raw, "DELETE FROM conv WHERE id = ?;", -1, &prepared, nullptr);
        SqliteStatement remove(prepared);
        for (int i = 0; i < kTombstones; ++i) {
            const std::string id = "c" + std::to_string(i);
            sqlite3_bind_text(prepared, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(prepared);
            sqlite3_reset(prepared);
        }
        sqlite3_exec(raw,
                     "UPDATE message SET sql_deleted = 1, last_modified = CAST(strftime('%s', 'now') AS INTEGER) "
                     "WHERE sql_deleted = 0 AND conv_id NOT IN (SELECT id FROM conv); COMMIT;",
                     nullptr, nullptr, nullptr);
    });
}

BENCHMARK(BM_Import100k_Plugin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import100k_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export100k_Plugin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export100k_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tombstones1kOver1M_Plugin)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Tombstones1kOver1M_Direct)->Unit(benchmark::kMillisecond)->Iterations(3);

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    }
    return -1;
}

// The growth of the peak resident size during one import, over the text's size.
void reportImportPeak() {
    const std::string& text = rowsText();
    Bench::shared();
    BridgeObject options{{"jsonstring", text}};  // the call's input, as the transport hands it over
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
    const long before = statusKilobytes("VmHWM:");
    const bool imported = Bench::shared().call("importFromJson", std::move(options));
    const long peak = statusKilobytes("VmHWM:");
    std::printf("\nimport of %d rows: %s, text %.1f MiB, peak growth %.1f MiB (%.2fx the text)\n", kRows,
                imported ? "done" : "FAILED", text.size() / 1048576.0, (peak - before) / 1024.0,
                (peak - before) * 1024.0 / static_cast<double>(text.size()));
}

}  // namespace

int main(int argc, char** argv) {
    // Freed memory stays with the process between calls, as the program keeps it.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest the allocator takes
    for (const auto& [stem, indexes] : {std::pair{"IsJsonValid25k", 25000}, {"IsJsonValid100k", 100000},
                                        {"IsJsonValid400k", 400000}}) {
        const std::string name = std::string("BM_") + stem;
        benchmark::RegisterBenchmark((name + "_Plugin").c_str(), isJsonValidPlugin, indexes)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "_Direct").c_str(), isJsonValidDirect, indexes)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    reportImportPeak();  // first, before other runs leave freed memory behind
    RatioReporter reporter({"BM_IsJsonValid25k", "BM_IsJsonValid100k", "BM_IsJsonValid400k", "BM_Import100k",
                            "BM_Export100k", "BM_Tombstones1kOver1M"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
