// readFileInChunks of a 64 MiB file through the plugin's call path (options
// in, one answer per chunk out, in process), as bytes (answered in Base64)
// and as UTF-8 text, against reading the same file with plain read(2) calls
// of the same chunk size, in one run. Prints plugin/direct ratios at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "platform/foundation/AppContainer.h"
#include "plugins/files/filesystem/FilesystemPlugin.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

// 64 MiB read in 1 MiB chunks makes 64 chunks per read.
constexpr std::size_t kFileSize = 64 << 20;
constexpr std::int64_t kChunkSize = 1 << 20;

// Counts what the answers carry and throws them away.
class CountingSink final : public BridgeCallSink {
public:
    // Any answer that is not resolved counts as a failure. A resolved answer adds the length of
    // its data string, and one with no data adds nothing.
    void deliver(const BridgeCall&, const BridgeCallAnswer& answer) override {
        if (answer.kind != BridgeCallAnswer::Kind::resolved) ++failures;
        else if (answer.data) characters += answer.data->at("data").getString()->size();
    }
    // Counted in std::string units, so bytes for UTF-8 text.
    std::size_t characters = 0;
    std::size_t failures = 0;
};

class Bench {
public:
    static Bench& shared() {
        static Bench bench;
        return bench;
    }

    void readInChunks(benchmark::State& state, bool asText) {
        BridgeObject options{{"path", "big.txt"}, {"directory", "DATA"}, {"chunkSize", kChunkSize}};
        // Left out for the bytes run, whose answers come back in Base64.
        if (asText) options["encoding"] = "utf8";
        auto sink = std::make_shared<CountingSink>();
        auto call = std::make_shared<BridgeCall>("1", "readFileInChunks", std::move(options), sink);
        call->setKeepOpen(true);  // as the runtime does for a callback method
        // The counts are checked as soon as this returns, so the check passes only if every chunk
        // was answered by then.
        plugin_->invokeMethod("readFileInChunks", call);
        // UTF-8 text comes back byte for byte. Base64 of the whole file as one text takes
        // (67108864 + 2) / 3 = 22369622 groups of 4, which is 89478488 characters.
        const std::size_t expected = asText ? kFileSize : (kFileSize + 2) / 3 * 4;
        if (sink->failures != 0 || sink->characters != expected) state.SkipWithError("the read was not whole");
    }

    void readDirect(benchmark::State& state) {
        const int fd = ::open(path_.c_str(), O_RDONLY);
        std::vector<char> buffer(kChunkSize);
        std::size_t total = 0;
        // Reads until end of file or an error, in chunks the size of the plugin's.
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::size_t>(n);
        ::close(fd);
        // Keeps the compiler from dropping the reads into the buffer.
        benchmark::DoNotOptimize(buffer.data());
        if (total != kFileSize) state.SkipWithError("the read was not whole");
    }

private:
    Bench() {
        // One folder per process id, emptied first so that files left from an earlier run are not
        // counted.
        root_ = std::filesystem::temp_directory_path() / ("filesystem-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        auto container = std::make_shared<AppContainer>(root_);
        std::error_code error;
        container->createFolders(error);
        // The options name the file as big.txt under DATA, and the file is written under this
        // container's documents folder.
        AppContainer::setCurrent(container);
        path_ = container->documentsFolder() / "big.txt";
        // Mostly ASCII with two- and three-byte characters, some across chunk boundaries.
        std::string line = "The quick brown fox jumps over the lazy dog \xC3\xA9\xE2\x82\xAC 0123456789\n";
        std::ofstream out(path_, std::ios::binary);
        for (std::size_t written = 0; written < kFileSize; written += line.size()) {
            // The last write is cut short so the file is exactly kFileSize bytes.
            out.write(line.data(), static_cast<std::streamsize>(std::min(line.size(), kFileSize - written)));
        }
        out.close();
        host_ = std::make_unique<TestHost>();
        plugin_ = std::make_unique<FilesystemPlugin>(host_->host.get(), "FilesystemPlugin", "Filesystem");
        // Loaded once; every run reuses this plugin and this file.
        plugin_->load();
    }
    ~Bench() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::filesystem::path root_;
    std::filesystem::path path_;
    std::unique_ptr<TestHost> host_;
    std::unique_ptr<FilesystemPlugin> plugin_;
};

void BM_ReadInChunksBytes_Plugin(benchmark::State& state) {
    for (auto _ : state) Bench::shared().readInChunks(state, false);
    // Throughput counts file bytes, not the longer Base64 text, so both sides of a pair report the
    // same size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
void BM_ReadInChunksBytes_Direct(benchmark::State& state) {
    for (auto _ : state) Bench::shared().readDirect(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
void BM_ReadInChunksUtf8_Plugin(benchmark::State& state) {
    for (auto _ : state) Bench::shared().readInChunks(state, true);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
// The same plain read as the bytes pair, since read(2) has no text mode.
void BM_ReadInChunksUtf8_Direct(benchmark::State& state) {
    for (auto _ : state) Bench::shared().readDirect(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(BM_ReadInChunksBytes_Plugin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadInChunksBytes_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadInChunksUtf8_Plugin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadInChunksUtf8_Direct)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Each prefix pairs its _Plugin run with its _Direct run for the printed ratios.
    RatioReporter reporter({"BM_ReadInChunksBytes", "BM_ReadInChunksUtf8"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
