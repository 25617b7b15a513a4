// The built program over a pipe, as the web application drives it, against
// direct SQLCipher work that writes the same JSON answer text, in one run:
// a 10,000-row executeSet, a 10,000-row query, 1,000 point queries, and the
// JSON import and export of 100,000 rows. The point queries are also set
// against the pipe's own round trip (an echo of the same request), as is a
// method that does nothing (the transport's own share). Prints
// the ratios at the end. PELLORA_APP names another program to drive.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "bench/transport/DirectDatabase.h"
#include "bench/transport/ProgramPipe.h"

namespace {

using nlohmann::json;

constexpr int kBulkRows = 10000;
constexpr int kPointQueries = 1000;
constexpr int kImportRows = 100000;
// No id is inserted on either side, so the rows take their ids from the table: after "DELETE FROM
// item;" leaves it empty, they run 1 to 10,000.
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS item (id INTEGER PRIMARY KEY, name TEXT, price REAL);";
constexpr const char* kQueryAll = "SELECT id, name, price FROM item;";

std::string programPath() {
    // PELLORA_APP in the environment overrides the path compiled in as PELLORA_APP_PATH.
    if (const char* path = std::getenv("PELLORA_APP")) return path;
    return PELLORA_APP_PATH;
}

std::string requestText(int id, const std::string& method, json params) {
    // nlohmann::json keeps object keys sorted, so the text always begins {"id":N,"jsonrpc":…,
    // which is the shape withoutId relies on.
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "PelloraSQLite." + method}, {"params", std::move(params)}}
        .dump();
}

// The 100,000-row database description of the import, named `database`.
std::string importDescriptionText(const std::string& database) {
    // Rows 0 to 99,999 from itemRow, each as an array [id, name, price, note] matching the four
    // schema columns, all in one table "goods".
    json values = json::array();
    for (int row = 0; row < kImportRows; ++row) {
        const ItemRow item = itemRow(row);
        values.push_back({item.id, item.name, item.price, item.note});
    }
    json schema = json::array({{{"column", "id"}, {"value", "INTEGER PRIMARY KEY NOT NULL"}},
                               {{"column", "name"}, {"value", "TEXT"}},
                               {{"column", "price"}, {"value", "REAL"}},
                               {{"column", "note"}, {"value", "TEXT"}}});
    json description{{"database", database}, {"version", 1}, {"encrypted", false}, {"mode", "full"},
                     {"tables", json::array({{{"name", "goods"}, {"schema", schema}, {"values", values}}})}};
    return description.dump();
}

// The program's CPU time, all its threads together, over the spans measured
// (each timed request, or a whole loop): reported per iteration as
// "programCpuMs". The kernel counts in clock ticks; over many iterations the
// sum is fair.
class ProgramCpu {
public:
    // /proc/<pid>/stat holds the counters of every thread of the process, so one file read covers
    // the whole program.
    explicit ProgramCpu(pid_t pid) : stat_("/proc/" + std::to_string(pid) + "/stat") {}

    void start() { startedAt_ = seconds(); }
    void stop() { total_ += seconds() - startedAt_; }
    void report(benchmark::State& state) const {
        // total_ is in seconds; for example 2.5 s over 50 iterations reports 50 ms.
        if (state.iterations() > 0) state.counters["programCpuMs"] = total_ * 1000 / static_cast<double>(state.iterations());
    }

private:
    double seconds() const {
        std::ifstream in(stat_);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Fields after the command name (which may hold blanks): state is 3rd, utime 14th, stime 15th.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string skip;
        // Skips fields 3 to 13 (eleven of them), leaving utime and stime next.
        for (int field = 3; field < 14; ++field) fields >> skip;
        double user = 0, system = 0;
        fields >> user >> system;
        // utime and stime count clock ticks, so dividing by ticks per second gives seconds.
        return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

    std::string stat_;
    double startedAt_ = 0;
    double total_ = 0;
};

// The program with a fresh device, one database "bench" opened on it, and the
// direct database beside it.
class Bench {
public:
    static Bench& shared() {
        // Built on first use (by compareAnswers in main, before any benchmark) and destroyed at
        // exit, so every benchmark shares one program process and one direct database.
        static Bench bench;
        return bench;
    }

    // A request's round trip; stops the benchmark on anything but a result.
    const std::string& call(benchmark::State* state, const std::string& method, json params) {
        // Each call takes the next id. The reference points into the pipe's line buffer and stays
        // valid only until the next request on that pipe.
        const std::string& answer = program_->roundTrip(requestText(++lastId_, method, std::move(params)));
        if (answer.rfind("{\"id\":", 0) != 0 || answer.find("\"result\":") == std::string::npos) {
            // %.300s prints at most 300 characters of a long answer. With no state (setup code) a
            // failure ends the run with status 1.
            std::fprintf(stderr, "%s failed: %.300s\n", method.c_str(), answer.c_str());
            if (state) state->SkipWithError((method + " failed").c_str());
            else std::exit(1);
        }
        return answer;
    }
    // Unlike call, sends a request built beforehand and does no check on the answer.
    const std::string& send(const std::string& request) { return program_->roundTrip(request); }
    int nextId() { return ++lastId_; }

    DirectDatabase& direct() { return *direct_; }
    DirectDatabase& directFile(const std::string& name) {
        auto& slot = directFiles_[name];
        // Each name opens its own file under root_ once; it stays open in directFiles_ until the
        // Bench is destroyed.
        if (!slot) slot = std::make_unique<DirectDatabase>((root_ / (name + ".db")).string());
        return *slot;
    }
    ProgramPipe& echo() { return echo_; }
    pid_t programPid() const { return program_->pid(); }

    // Both sides hold the same 10,000 item rows.
    void fillItems() {
        call(nullptr, "execute", {{"database", "bench"}, {"statements", "DELETE FROM item;"}});
        call(nullptr, "executeSet", {{"database", "bench"}, {"set", bulkSet()}});
        direct_->exec("DELETE FROM item;");
        // The direct answer is not used here; id 0 only fills the parameter.
        direct_->insertItems(0, kBulkRows);
    }

    static json bulkSet() {
        json rows = json::array();
        for (int row = 0; row < kBulkRows; ++row) {
            const ItemRow item = itemRow(row);
            rows.push_back({item.name, item.price});
        }
        // One statement with 10,000 [name, price] value rows, sent as a single executeSet.
        return json::array({{{"statement", "INSERT INTO item (name, price) VALUES (?, ?);"}, {"values", rows}}});
    }

    // Warns when the two sides wrote different answers to the same work.
    static void compare(const char* workload, const std::string& program, const std::string& direct) {
        if (program == direct) return;
        std::size_t at = 0;
        while (at < program.size() && at < direct.size() && program[at] == direct[at]) ++at;
        // Both excerpts start 40 bytes before the first difference, or at the start when it is
        // within 40 bytes; for example a difference at byte 100 prints 120 characters from byte
        // 60.
        std::fprintf(stderr, "warning: %s: the answers differ at byte %zu:\n  program %.120s\n  direct  %.120s\n", workload,
                     at, program.c_str() + (at > 40 ? at - 40 : 0), direct.c_str() + (at > 40 ? at - 40 : 0));
    }

    // The program's last answer to a workload, and the direct side's checked against it (ids aside).
    void remember(const std::string& workload, const std::string& answer) { programAnswers_[workload] = withoutId(answer); }
    void compareWithProgram(const std::string& workload, const std::string& direct) {
        // Nothing is compared when the program's benchmark for that workload did not run, since
        // then no answer was remembered.
        if (auto it = programAnswers_.find(workload); it != programAnswers_.end())
            compare(workload.c_str(), it->second, withoutId(direct));
    }

private:
    static std::string withoutId(const std::string& answer) {
        auto rest = answer.find(",\"jsonrpc\"");
        // Keeps the text from ,"jsonrpc" on: {"id":7,"jsonrpc":"2.0",…} becomes
        // ,"jsonrpc":"2.0",…, so answers with different ids compare equal.
        return rest == std::string::npos ? answer : answer.substr(rest);
    }

    // The echo child is forked first; the directory name carries this process id, so concurrent
    // runs do not share files.
    Bench() : echo_(ProgramPipe::echo()) {
        root_ = std::filesystem::temp_directory_path() / ("transport-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        program_.emplace(ProgramPipe::program({programPath(), "--root", (root_ / "device").string()},
                                              (root_ / "program.stderr").string()));
        // Setup calls pass no state, so a failed createConnection, open or schema statement stops
        // the run before any timing.
        call(nullptr, "createConnection", {{"database", "bench"}});
        call(nullptr, "open", {{"database", "bench"}});
        call(nullptr, "execute", {{"database", "bench"}, {"statements", kSchema}});
        direct_ = std::make_unique<DirectDatabase>((root_ / "direct.db").string());
        direct_->exec(kSchema);
    }

    ~Bench() {
        // Resetting the program first closes its pipe and waits for it to exit, so it no longer
        // holds files under root_ when the tree is removed.
        program_.reset();
        directFiles_.clear();
        direct_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::filesystem::path root_;
    ProgramPipe echo_;
    std::optional<ProgramPipe> program_;
    std::unique_ptr<DirectDatabase> direct_;
    std::map<std::string, std::unique_ptr<DirectDatabase>> directFiles_;
    std::map<std::string, std::string> programAnswers_;
    int lastId_ = 0;
};

void BM_ExecuteSet10k_Plugin(benchmark::State& state) {
    auto& bench = Bench::shared();
    const json set = Bench::bulkSet();
    const std::string* last = nullptr;  // the pipe's answer line, kept until the next request
    ProgramCpu cpu(bench.programPid());
    for (auto _ : state) {
        // Clearing the table and building the request happen while timing is paused, so only the
        // round trip is measured, in both wall time and program CPU.
        state.PauseTiming();
        bench.call(&state, "execute", {{"database", "bench"}, {"statements", "DELETE FROM item;"}});
        const std::string request = requestText(bench.nextId(), "executeSet", {{"database", "bench"}, {"set", set}});
        cpu.start();
        state.ResumeTiming();
        last = &bench.send(request);
        state.PauseTiming();
        cpu.stop();
        state.ResumeTiming();
    }
    cpu.report(state);
    // last still points at the final answer because no other request has gone over the pipe since.
    if (last) bench.remember("executeSet", *last);
}

void BM_ExecuteSet10k_Direct(benchmark::State& state) {
    auto& bench = Bench::shared();
    std::string answer;
    for (auto _ : state) {
        state.PauseTiming();
        bench.direct().exec("DELETE FROM item;");
        state.ResumeTiming();
        // Runs after the program side (benchmarks run in registration order), so
        // compareWithProgram finds the program's answer; the different id is stripped before
        // comparing.
        answer = bench.direct().insertItems(1, kBulkRows);
    }
    bench.compareWithProgram("executeSet", answer);
}

void BM_Query10k_Plugin(benchmark::State& state) {
    auto& bench = Bench::shared();
    // fillItems runs before timing; the direct query benchmark reads the rows it leaves in the
    // direct database.
    bench.fillItems();
    ProgramCpu cpu(bench.programPid());
    // Here program CPU is taken over the whole loop, not per request.
    cpu.start();
    for (auto _ : state) {
        const std::string& answer = bench.call(&state, "query", {{"database", "bench"}, {"statement", kQueryAll}, {"values", json::array()}});
        benchmark::DoNotOptimize(answer.size());
    }
    cpu.stop();
    cpu.report(state);
}

void BM_Query10k_Direct(benchmark::State& state) {
    auto& bench = Bench::shared();
    for (auto _ : state) benchmark::DoNotOptimize(bench.direct().queryAll(1, kQueryAll).size());
}

std::string pointRequest(int id, int key) {
    return requestText(id, "query", {{"database", "bench"},
                                     {"statement", "SELECT id, name, price FROM item WHERE id = ?;"},
                                     {"values", {key}}});
}

void BM_PointQueries1000_Plugin(benchmark::State& state) {
    auto& bench = Bench::shared();
    std::vector<std::string> requests;
    // Requests are built before timing, with ids 1 to 1,000. Keys are 1 + (query * 7) % 10000:
    // query 0 gives 1, query 1 gives 8, query 999 gives 6,994, so every key is one of the filled
    // ids 1 to 10,000.
    for (int query = 0; query < kPointQueries; ++query) requests.push_back(pointRequest(query + 1, 1 + query * 7 % kBulkRows));
    ProgramCpu cpu(bench.programPid());
    cpu.start();
    for (auto _ : state)
        for (const auto& request : requests) benchmark::DoNotOptimize(bench.send(request).size());
    cpu.stop();
    cpu.report(state);
}

void BM_PointQueries1000_Direct(benchmark::State& state) {
    auto& bench = Bench::shared();
    for (auto _ : state)
        for (int query = 0; query < kPointQueries; ++query)
            benchmark::DoNotOptimize(bench.direct().queryPoint(1, 1 + query * 7 % kBulkRows).size());
}

// The transport's own share of a round trip: a method that does no work.
void BM_EchoCalls1000_Plugin(benchmark::State& state) {
    auto& bench = Bench::shared();
    // One request reused for all 1,000 calls, ids and all.
    const std::string request = requestText(1, "echo", {{"value", "x"}});
    ProgramCpu cpu(bench.programPid());
    cpu.start();
    for (auto _ : state)
        for (int call = 0; call < kPointQueries; ++call) benchmark::DoNotOptimize(bench.send(request).size());
    cpu.stop();
    cpu.report(state);
}

// The pipe's floor: the same requests echoed back by a process that does nothing else.
void BM_PointQueries1000_Echo(benchmark::State& state) {
    auto& bench = Bench::shared();
    // The echo returns the request line itself, so this measures only writing and reading the
    // pipe.
    const std::string request = pointRequest(1, 1);
    for (auto _ : state)
        for (int query = 0; query < kPointQueries; ++query) benchmark::DoNotOptimize(bench.echo().roundTrip(request).size());
}

// Each import goes to a database of its own, so that each one writes every row.
int importRound = 0;

void BM_Import100k_Plugin(benchmark::State& state) {
    auto& bench = Bench::shared();
    ProgramCpu cpu(bench.programPid());
    for (auto _ : state) {
        state.PauseTiming();
        const std::string request =
            requestText(bench.nextId(), "importFromJson",
                        {{"jsonstring", importDescriptionText("imp" + std::to_string(importRound++))}});
        cpu.start();
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.send(request).size());
        state.PauseTiming();
        cpu.stop();
        state.ResumeTiming();
    }
    cpu.report(state);
    // VmHWM is the program's peak resident size in kB; stod skips the blanks after the label and
    // stops before " kB".
    std::ifstream status("/proc/" + std::to_string(bench.programPid()) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) state.counters["programPeakKiB"] = std::stod(line.substr(6));
}

void BM_Import100k_Direct(benchmark::State& state) {
    auto& bench = Bench::shared();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string description = importDescriptionText("direct");
        // Direct files continue the same counter, so no direct import reuses a file; the name
        // inside the description is "direct" for all of them.
        auto& database = bench.directFile("direct-import-" + std::to_string(importRound++));
        state.ResumeTiming();
        benchmark::DoNotOptimize(database.importDescription(1, description).size());
    }
}

// Both export the first database each side imported.
void BM_Export100k_Plugin(benchmark::State& state) {
    auto& bench = Bench::shared();
    // The static runs the connection setup once per process, however many times the benchmark
    // function is called; imp0 must already exist from the import benchmark.
    static const bool opened = [&] {
        bench.call(nullptr, "createConnection", {{"database", "imp0"}});
        bench.call(nullptr, "open", {{"database", "imp0"}});
        return true;
    }();
    benchmark::DoNotOptimize(opened);
    const std::string* last = nullptr;  // the pipe's answer line, kept until the next request
    ProgramCpu cpu(bench.programPid());
    cpu.start();
    for (auto _ : state) {
        last = &bench.call(&state, "exportToJson", {{"database", "imp0"}, {"jsonexportmode", "full"}});
    }
    cpu.stop();
    cpu.report(state);
    if (last) bench.remember("exportToJson", *last);
}

void BM_Export100k_Direct(benchmark::State& state) {
    auto& bench = Bench::shared();
    auto& database = bench.directFile("direct-export");
    // Imported once under the name "imp0", so the direct export can write the same text as the
    // program's export of its imp0.
    static const bool imported = [&] {
        database.importDescription(1, importDescriptionText("imp0"));
        return true;
    }();
    benchmark::DoNotOptimize(imported);
    std::string answer;
    for (auto _ : state) answer = database.exportFull(1, "imp0");
    bench.compareWithProgram("exportToJson", answer);
}

// Once, before timing: both sides answer the same work with the same text.
void compareAnswers() {
    auto& bench = Bench::shared();
    bench.fillItems();
    const int id = bench.nextId();
    // Both sides get the same id here, so the whole answer text is compared, id included.
    Bench::compare("query", bench.send(requestText(id, "query", {{"database", "bench"}, {"statement", kQueryAll}, {"values", json::array()}})),
                   bench.direct().queryAll(id, kQueryAll));
    const int pointId = bench.nextId();
    Bench::compare("point query", bench.send(pointRequest(pointId, 42)), bench.direct().queryPoint(pointId, 42));
}

// UseRealTime reports wall time, since for the program side the work happens in another process
// and the benchmark's own CPU time would leave it out.
BENCHMARK(BM_ExecuteSet10k_Plugin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExecuteSet10k_Direct)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Query10k_Plugin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Query10k_Direct)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PointQueries1000_Plugin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PointQueries1000_Direct)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EchoCalls1000_Plugin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PointQueries1000_Echo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Import100k_Plugin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Import100k_Direct)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Export100k_Plugin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Export100k_Direct)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Any argument left after benchmark::Initialize takes its own flags is unrecognised and ends
    // the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    compareAnswers();
    // Each entry names a ratio and the two benchmarks it divides; the two echo entries set the
    // program's point queries and its no-work method against the echo's floor.
    RatioReporter reporter({{"ExecuteSet10k", "BM_ExecuteSet10k_Plugin", "BM_ExecuteSet10k_Direct"},
                            {"Query10k", "BM_Query10k_Plugin", "BM_Query10k_Direct"},
                            {"PointQueries1000", "BM_PointQueries1000_Plugin", "BM_PointQueries1000_Direct"},
                            {"PointQueries1000 / echo", "BM_PointQueries1000_Plugin", "BM_PointQueries1000_Echo"},
                            {"EchoCalls1000 / echo", "BM_EchoCalls1000_Plugin", "BM_PointQueries1000_Echo"},
                            {"Import100k", "BM_Import100k_Plugin", "BM_Import100k_Direct"},
                            {"Export100k", "BM_Export100k_Plugin", "BM_Export100k_Direct"}},
                           "program over the pipe / direct");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
