// downloadFile of a 256 MiB body from a loopback server through the plugin's
// call path (options in, progress events on, the answer out, in process)
// against libcurl writing the same body to a file with fwrite, in one run;
// and of a 100 MB body served gzip-encoded, decoded by the program, against
// libcurl decoding it with its own content decoding and writing it so.
// Prints the plugin/direct ratios at the end.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/support/RatioReporter.h"
#include "platform/foundation/AppContainer.h"
#include "plugins/files/filesystem/FilesystemPlugin.h"
#include "tests/support/BodyEncodings.h"
#include "tests/support/BridgeTestSupport.h"
#include "tests/support/LocalHttpServer.h"

namespace {

constexpr std::size_t kPiece = 1 << 20;
constexpr std::size_t kPieces = 256;
constexpr std::uintmax_t kBodySize = kPiece * kPieces;
constexpr std::uintmax_t kDecodedSize = 100'000'000;

// Numbered lines of a stock report: text that compresses about as logs and exports do.
std::string reportOf(std::size_t size) {
    std::string text;
    text.reserve(size + 64);
    for (int line = 0; text.size() < size; ++line)
        text += "line " + std::to_string(line) + " of the stock report, shelf " + std::to_string(line % 97) + "\n";
    text.resize(size);
    return text;
}

class Bench {
public:
    static Bench& shared() {
        static Bench bench;
        return bench;
    }

    void throughPlugin(benchmark::State& state, const std::string& route, std::uintmax_t size) {
        auto [call, sink] = host_->makeCall(
            "downloadFile", {{"url", server_.url(route)}, {"path", "big.bin"}, {"progress", true}});
        plugin_->downloadFile(call);
        if (!sink->waitFor(1, std::chrono::minutes(5)) || sink->single().kind != BridgeCallAnswer::Kind::resolved ||
            std::filesystem::file_size(documents_ / "big.bin") != size) {
            state.SkipWithError("the download failed");
        }
    }

    // libcurl on its own; with `decoding`, its own content decoding of every coding it knows.
    void direct(benchmark::State& state, const std::string& route, std::uintmax_t size, bool decoding) {
        const std::filesystem::path path = documents_ / "direct.bin";
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
        std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), &curl_easy_cleanup);
        const std::string url = server_.url(route);
        curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &std::fwrite);
        curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, file.get());
        if (decoding) curl_easy_setopt(easy.get(), CURLOPT_ACCEPT_ENCODING, "");
        const CURLcode result = curl_easy_perform(easy.get());
        file.reset();
        if (result != CURLE_OK || std::filesystem::file_size(path) != size) state.SkipWithError("the download failed");
    }

private:
    Bench() {
        root_ = std::filesystem::temp_directory_path() / ("download-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        auto container = std::make_shared<AppContainer>(root_);
        std::error_code error;
        container->createFolders(error);
        AppContainer::setCurrent(container);
        documents_ = container->documentsFolder();
        LocalHttpServer::Answer answer = LocalHttpServer::ok(std::string(kPiece, 'b'));
        answer.repeat = kPieces;
        server_.route("/big", std::move(answer));
        server_.route("/gzip", LocalHttpServer::encoded(BodyEncodings::gzip(reportOf(kDecodedSize)), "gzip"));
        host_ = std::make_unique<TestHost>();
        plugin_ = std::make_unique<FilesystemPlugin>(host_->host.get(), "FilesystemPlugin", "Filesystem");
        plugin_->load();
    }
    ~Bench() {
        plugin_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::filesystem::path root_;
    std::filesystem::path documents_;
    LocalHttpServer server_;
    std::unique_ptr<TestHost> host_;
    std::unique_ptr<FilesystemPlugin> plugin_;
};

void BM_Download256MiB_Plugin(benchmark::State& state) {
    for (auto _ : state) Bench::shared().throughPlugin(state, "/big", kBodySize);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodySize));
}
void BM_Download256MiB_Direct(benchmark::State& state) {
    for (auto _ : state) Bench::shared().direct(state, "/big", kBodySize, false);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodySize));
}
// The decoded bytes per second: the program's decoders against libcurl's.
void BM_DownloadGzip100MB_Plugin(benchmark::State& state) {
    for (auto _ : state) Bench::shared().throughPlugin(state, "/gzip", kDecodedSize);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDecodedSize));
}
void BM_DownloadGzip100MB_Direct(benchmark::State& state) {
    for (auto _ : state) Bench::shared().direct(state, "/gzip", kDecodedSize, true);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDecodedSize));
}

BENCHMARK(BM_Download256MiB_Plugin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download256MiB_Direct)->Unit(benchmark::kMillisecond);
// Real time: the plugin's download runs on a thread of its own.
BENCHMARK(BM_DownloadGzip100MB_Plugin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadGzip100MB_Direct)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Bench::shared();  // the server and its bodies (the gzip one takes a while), before any run is timed
    RatioReporter reporter({"BM_Download256MiB", "BM_DownloadGzip100MB"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
