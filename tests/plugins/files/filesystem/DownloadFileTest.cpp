// downloadFile against a server of the test's own on 127.0.0.1: options and
// destinations, the answer and the log lines, failures that leave the old
// file, URL escaping and parameters, methods, headers and bodies, progress
// and its throttle, cookies, the idle limit on the manual clock, a failing
// disk, and downloads cut short by the plugin going away.
#include "plugins/files/filesystem/LegacyFilesystemImplementation.h"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/foundation/FaultInjectingFileSystem.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/ReservedNames.h"
#include "platform/net/CookieStore.h"
#include "plugins/files/filesystem/FilesystemPlugin.h"
#include "plugins/files/filesystem/ProgressDelegate.h"
#include "tests/platform/foundation/MountedFileSystem.h"
#include "tests/plugins/files/filesystem/FilesystemTestSupport.h"
#include "tests/support/BodyEncodings.h"
#include "tests/support/BridgeTestSupport.h"
#include "tests/support/LocalHttpServer.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Log lines and progress reports, gathered from the download threads.
class Recorded {
public:
    // Appends under the lock, then wakes every waiter so that a waitForCount blocked on another
    // thread rechecks the total.
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
        changed_.notify_all();
    }
    // Returns a copy taken under the lock, so the caller can read it while download threads keep
    // adding lines.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Each line is followed by a newline, so a find() on the result searches all lines at once. A
    // match could span two lines only through that newline.
    std::string joined() const {
        std::string all;
        for (const auto& line : lines()) all += line + "\n";
        return all;
    }
    // Counts are totals since the fixture began, not new lines. A caller that has seen 3 lines and
    // wants one more passes 4. Returns false after 10 s, so an ASSERT_TRUE on it fails instead of
    // hanging the test.
    bool waitForCount(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return lines_.size() >= count; });
    }

private:
    mutable std::mutex mutex_;  // the download threads and the test's
    // Notified on each add; waitForCount waits on it.
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// Each test gets fresh app folders from AppFoldersTest, a local server that answers "/file" with
// "downloaded bytes", and an implementation the test may reset early.
class DownloadFileTest : public AppFoldersTest {
protected:
    void SetUp() override {
        AppFoldersTest::SetUp();
        // The previous sink is kept so TearDown can put it back. Until then, every system log
        // line, from any thread, lands in log.
        previousSink_ = setSystemLogSink([this](const std::string& line) { log.add(line); });
        server.route("/file", LocalHttpServer::ok("downloaded bytes"));
    }
    void TearDown() override {
        // Resetting comes before the sink is restored, so a download that is still ending logs
        // into this fixture's log while that log still exists.
        implementation.reset();  // ends what still runs before the folders go
        setSystemLogSink(previousSink_);
        AppFoldersTest::TearDown();
    }

    // thrown is set only when downloadFile threw while starting. In that case no answer ever
    // reaches sink.
    struct Started {
        CallPtr call;
        std::shared_ptr<RecordingSink> sink;
        std::optional<std::string> thrown;
    };
    // Calls the implementation directly, not through the plugin, and returns without waiting for
    // the answer. Each progress call is recorded as "bytes/length"; with the length unknown that
    // is "10/0". settings may be null.
    Started start(BridgeObject options, const BridgeAppSettings* settings = nullptr) {
        auto [call, sink] = host.makeCall("downloadFile", std::move(options));
        Started started{call, sink, std::nullopt};
        const bool ok = implementation->downloadFile(
            call, [this](std::int64_t bytes, std::int64_t length) { progress.add(std::to_string(bytes) + "/" + std::to_string(length)); },
            settings, started.thrown);
        // downloadFile's result must agree with thrown: false exactly when it filled in a
        // description.
        EXPECT_EQ(ok, !started.thrown);
        return started;
    }
    // The one answer of a download: "<code>: <message>" for a rejection,
    // the "path" for a resolve, "thrown: <description>" for a throw.
    std::string download(BridgeObject options, const BridgeAppSettings* settings = nullptr) {
        auto started = start(std::move(options), settings);
        // A throw leaves the call unanswered, so waiting on the sink would only time out.
        if (started.thrown) return "thrown: " + *started.thrown;
        EXPECT_TRUE(started.sink->waitFor(1));
        return outcomeOf(started.sink->single());
    }
    // A rejection without a code still has its ": " prefix, giving ": Invalid file path". A
    // resolve whose data has no text "path" yields a fixed sentence, so the expectation fails
    // visibly.
    static std::string outcomeOf(const BridgeCallAnswer& answer) {
        if (answer.kind == BridgeCallAnswer::Kind::rejected) return answer.code.value_or("") + ": " + answer.message;
        const BridgeValue* path = answer.data ? findValue(*answer.data, "path") : nullptr;
        return path && path->getString() ? *path->getString() : "resolved without a path";
    }
    // Joins the text without escaping. It matches urlOf only for paths with no characters that a
    // URL escapes.
    std::string fileUrl(const fs::path& path) const { return "file://" + path.string(); }
    // Names in the folder, to see that no temporary file stayed.
    static std::vector<std::string> namesIn(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        // directory_iterator gives no fixed order, so names are sorted before being compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    LocalHttpServer server;
    TestHost host;
    Recorded log;
    Recorded progress;
    // Built before each test. Resetting it is how a test ends downloads that still run.
    std::unique_ptr<LegacyFilesystemImplementation> implementation = std::make_unique<LegacyFilesystemImplementation>();

private:
    SystemLogSink previousSink_;
};

// Unknown or lowercase directory names ("TEMPORARY", "LIBRARY_NO_CLOUD", "cache") expect the file
// in documents, like no directory at all. Only "CACHE" and "LIBRARY" choose another folder.
TEST_F(DownloadFileTest, TheDestinationLiesInsideItsFolder) {
    fs::create_directories(root / "outside");
    // "escape" lies inside documents by name but resolves outside root's documents folder, so
    // "escape/x" must be refused as a destination.
    fs::create_symlink(root / "outside", documents() / "escape");
    struct Case {
        std::optional<std::string> directory;
        std::string path;
        std::optional<fs::path> file;  // nothing: "Invalid file path"
    };
    const Case cases[] = {
        {std::nullopt, "a.txt", documents() / "a.txt"},
        {"DOCUMENTS", "deep/er/b.txt", documents() / "deep/er/b.txt"},
        {"CACHE", "c.txt", container->cachesFolder() / "c.txt"},
        {"LIBRARY", "d.txt", container->libraryFolder() / "d.txt"},
        {"TEMPORARY", "e.txt", documents() / "e.txt"},
        {"LIBRARY_NO_CLOUD", "f.txt", documents() / "f.txt"},
        {"cache", "g.txt", documents() / "g.txt"},
        {"DOCUMENTS", "with blank %20.txt", documents() / "with blank %20.txt"},
        {"DOCUMENTS", "sub/../h.txt", documents() / "h.txt"},
        {"DOCUMENTS", "", std::nullopt},
        {"DOCUMENTS", ".", std::nullopt},
        {"DOCUMENTS", "sub/..", std::nullopt},
        {"DOCUMENTS", "../x", std::nullopt},
        {"CACHE", "../../Documents/x", std::nullopt},
        {"DOCUMENTS", "/etc/x", std::nullopt},
        {"DOCUMENTS", "escape/x", std::nullopt},
        {"DOCUMENTS", std::string("nul\0byte", 8), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory.value_or("(none)") + " " + c.path);
        BridgeObject options{{"url", server.url("/file")}, {"path", c.path}};
        if (c.directory) options["directory"] = *c.directory;
        // A refused path must be caught before any network access. The request count from before
        // the call has to stay the same.
        const std::size_t requests = server.requests().size();
        if (!c.file) {
            EXPECT_EQ(download(options), ": Invalid file path");
            EXPECT_EQ(server.requests().size(), requests);
            continue;
        }
        // A resolve answers with the destination's file URL, and the body is written there as
        // served.
        EXPECT_EQ(download(options), urlOf(*c.file).absoluteString());
        EXPECT_EQ(contentOf(*c.file), "downloaded bytes");
    }
    // The name is taken literally, not unescaped. In "with blank %20.txt" each blank becomes "%20"
    // and the '%' becomes "%25", giving "with%20blank%20%2520.txt".
    EXPECT_EQ(urlOf(documents() / "with blank %20.txt").absoluteString(), fileUrl(documents()) + "/with%20blank%20%2520.txt");
}

// One name has the shape of a partial download, and one lies under the staging folder. Both are
// refused with a coded rejection. No request goes out, and the caches folder stays empty.
TEST_F(DownloadFileTest, ANameKeptForTheProgramsTemporariesIsNoDestination) {
    for (const std::string path : {".pellora.r.pdf.part-Ab12Cd", "sub/.pellora.staging/r.pdf"}) {
        EXPECT_EQ(download({{"url", server.url("/file")}, {"path", path}, {"directory", "CACHE"}}),
                  "QV-PLUG-FILE-0006: Invalid '" + path + "' path.");
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(namesIn(container->cachesFolder()), std::vector<std::string>{});
}

TEST_F(DownloadFileTest, WithTheTemporaryFolderOnAFileSystemOfItsOwnTheBodyStagesOnTheDestinations) {
    const fs::path tmp = container->temporaryFolder();
    // The temporary folder is set up as a mount of its own. Every write under it fails with
    // ENOSPC, so staging the body there could never succeed.
    auto files = std::make_shared<FaultInjectingFileSystem>(std::make_shared<MountedFileSystem>(std::vector{tmp}));
    // andLaterCalls keeps the fault for every later write, not just the first.
    files->inject(FileFault(FileOperation::write, ENOSPC).andLaterCalls().onPathsContaining(tmp.string() + "/"));
    ScopedCurrentFileSystem scope(files);
    ManualClockScope clock;
    auto pacer = std::make_shared<BodyPacer>();
    server.route("/paced", LocalHttpServer::paced(std::string(20, 'p'), pacer, true));
    auto started = start({{"url", server.url("/paced")}, {"path", "r.bin"}, {"progress", true}});
    // After the first 10 of 20 bytes, the partial body must sit in exactly one temporary-named
    // entry of the staging folder under home. It must not be in documents or in the temporary
    // folder.
    pacer->release(10);
    ASSERT_TRUE(progress.waitForCount(1));
    EXPECT_EQ(namesIn(documents()), std::vector<std::string>{});
    EXPECT_EQ(namesIn(tmp), std::vector<std::string>{});
    const auto staged = namesIn(container->homeFolder() / ".pellora.staging");
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_TRUE(ReservedNames::isTemporary(staged[0])) << staged[0];
    // The remaining 10 bytes finish the download. The staged entry is moved into place, and the
    // staging folder is left empty.
    pacer->release(10);
    ASSERT_TRUE(started.sink->waitFor(1));
    EXPECT_EQ(outcomeOf(started.sink->single()), urlOf(documents() / "r.bin").absoluteString());
    EXPECT_EQ(contentOf(documents() / "r.bin"), std::string(20, 'p'));
    EXPECT_EQ(namesIn(container->homeFolder() / ".pellora.staging"), std::vector<std::string>{});
}

// Through the plugin, the URL is checked before the path. With an empty path and no URL, the URL
// message comes first. Through the implementation, a missing path rejects, while a missing or
// malformed URL or a method with a blank throws.
TEST_F(DownloadFileTest, OptionsAreCheckedInTheirOrder) {
    FilesystemPlugin plugin(host.host.get(), "FilesystemPlugin", "Filesystem");
    auto [call, sink] = host.makeCall("downloadFile", {{"path", ""}});
    plugin.downloadFile(call);
    EXPECT_EQ(outcomeOf(sink->single()), ": Must provide a URL");
    EXPECT_EQ(download({{"url", server.url("/file")}}), ": Invalid file path");
    EXPECT_EQ(download({{"path", "a.txt"}}), "thrown: bad URL");
    EXPECT_EQ(download({{"url", "no url at all"}, {"path", "a.txt"}}), "thrown: Invalid URL");
    EXPECT_EQ(download({{"url", server.url("/file")}, {"path", "a.txt"}, {"method", "GET /x"}}), "thrown: Invalid HTTP method");
    // What throws reaches the web application through the plugin, without a code.
    auto [bad, badSink] = host.makeCall("downloadFile", {{"url", "http://h.test/%zz"}, {"path", "a.txt"}});
    plugin.downloadFile(bad);
    EXPECT_EQ(outcomeOf(badSink->single()), ": Invalid URL");
    // None of these calls reached the server or left a file.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(namesIn(documents()), std::vector<std::string>{});
}

// The same path is downloaded twice. Only the second run logs that it removes the existing file
// before writing, giving five log lines in all.
TEST_F(DownloadFileTest, ASecondDownloadReplacesTheFirstAndTheStepsAreLogged) {
    server.route("/second", LocalHttpServer::ok("second"));
    const std::string answer = urlOf(documents() / "notes/n.txt").absoluteString();
    EXPECT_EQ(download({{"url", server.url("/file")}, {"path", "notes/n.txt"}}), answer);
    EXPECT_EQ(download({{"url", server.url("/second")}, {"path", "notes/n.txt"}}), answer);
    EXPECT_EQ(contentOf(documents() / "notes/n.txt"), "second");
    // Only n.txt stays in the folder: the replacing run leaves no temporary file beside it.
    EXPECT_EQ(namesIn(documents() / "notes"), std::vector<std::string>{"n.txt"});
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "Attempting to write to file destination: " + answer,
                               "Downloaded file successfully! " + answer,
                               "Attempting to write to file destination: " + answer,
                               "File already exists. Attempting to remove file before writing.",
                               "Downloaded file successfully! " + answer,
                           }));
}

TEST_F(DownloadFileTest, FailuresLeaveTheOldFileAndNoTemporaryFile) {
    server.route("/cut", LocalHttpServer::cutMidBody(std::string(50000, 'c'), 20000));
    // Redirects to file: and ftp: URLs must be refused like failures. The checks need only the
    // "DOWNLOAD: " code, not the full message.
    server.route("/to-file", LocalHttpServer::redirect("file:///etc/hostname"));
    server.route("/to-ftp", LocalHttpServer::redirect("ftp://127.0.0.1/x"));
    put(documents() / "kept.txt", "old contents");
    fs::create_directories(documents() / "folder/inside");
    put(documents() / "folder/inside/file", "mine");

    // "/missing" has no route, so the server answers 404. The rejection repeats the URL as given,
    // with user, password and token. The log must carry none of them.
    const std::string secretUrl = "http://user:pw@127.0.0.1:" + std::to_string(server.port()) + "/missing?token=s3cret";
    EXPECT_EQ(download({{"url", secretUrl}, {"path", "kept.txt"}}), "DOWNLOAD: Error downloading file: " + secretUrl);
    // The server cuts the 50000-byte body after 20000 bytes. Only the code prefix of the rejection
    // is checked.
    const std::string cut = download({{"url", server.url("/cut")}, {"path", "kept.txt"}});
    EXPECT_EQ(cut.rfind("DOWNLOAD: ", 0), 0u) << cut;
    for (const std::string path : {"/to-file", "/to-ftp"}) {
        const std::string refused = download({{"url", server.url(path)}, {"path", "kept.txt"}});
        EXPECT_EQ(refused.rfind("DOWNLOAD: ", 0), 0u) << refused;
    }
    EXPECT_EQ(download({{"url", "ftp://127.0.0.1/x"}, {"path", "kept.txt"}}).rfind("DOWNLOAD: ", 0), 0u);
    EXPECT_EQ(contentOf(documents() / "kept.txt"), "old contents");

    // A path naming a folder cannot be replaced. The rejection has an empty code and the system's
    // is_a_directory message, and the folder's contents survive.
    EXPECT_EQ(download({{"url", server.url("/file")}, {"path", "folder"}}),
              ": Unable to remove existing file: " + std::make_error_code(std::errc::is_a_directory).message());
    EXPECT_EQ(contentOf(documents() / "folder/inside/file"), "mine");
    // After all these failures, documents holds only what was there before: no partial or
    // temporary file stayed.
    EXPECT_EQ(namesIn(documents()), (std::vector<std::string>{"folder", "kept.txt"}));

    const std::string logged = log.joined();
    EXPECT_NE(logged.find("Error downloading file: http://127.0.0.1:" + std::to_string(server.port()) +
                          "/missing <HTTP response 404 from http://127.0.0.1:" + std::to_string(server.port()) + "/missing>"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("Error on download file file://"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("s3cret"), std::string::npos);
    EXPECT_EQ(logged.find("pw@"), std::string::npos);
}

// A blank is escaped and a '[' becomes "%5B", but an existing "%20" stays as it is. Parameters
// follow any query already present. Each array element repeats its key, and a '&' in a value
// becomes "%26".
TEST_F(DownloadFileTest, UrlsAreEscapedOnceAndParametersAdded) {
    struct Case {
        std::string url;
        BridgeObject params;
        std::string target;
    };
    const Case cases[] = {
        {"/file?a b", {}, "/file?a%20b"},
        {"/file?q=%20", {}, "/file?q=%20"},
        {"/file?x=[1]", {}, "/file?x=%5B1%5D"},
        {"/file", {{"q", "a b&c"}, {"n", 1}}, "/file?n=1&q=a%20b%26c"},
        {"/file?k=v", {{"list", BridgeArray{"x", "y"}}}, "/file?k=v&list=x&list=y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(download({{"url", server.url(c.url)}, {"path", "u.txt"}, {"params", c.params}}),
                  urlOf(documents() / "u.txt").absoluteString());
        // requests() holds the target of each request as the server received it, which is how the
        // escaping is seen.
        EXPECT_EQ(server.requests().back(), c.target);
    }
}

// Object data with no content type goes as JSON under application/json. Text data goes as given. A
// form content type, even written in lowercase, encodes the object as a form with '+' for a blank.
// Null data with no method sends a GET without a body.
TEST_F(DownloadFileTest, MethodHeadersAndDataGoWithTheRequest) {
    struct Case {
        BridgeObject options;
        std::string method, body;
        std::optional<std::string> contentType;
    };
    const Case cases[] = {
        {{{"method", "POST"}, {"data", BridgeObject{{"a", 1}}}}, "POST", R"({"a":1})", "application/json"},
        {{{"method", "PUT"}, {"data", "raw text"}, {"headers", BridgeObject{{"Content-Type", "text/plain"}}}},
         "PUT", "raw text", "text/plain"},
        {{{"method", "POST"},
          {"data", BridgeObject{{"who", "J D"}}},
          {"headers", BridgeObject{{"content-type", "application/x-www-form-urlencoded"}}}},
         "POST", "who=J+D", "application/x-www-form-urlencoded"},
        {{{"data", nullptr}}, "GET", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.body);
        BridgeObject options = c.options;
        options["url"] = server.url("/file");
        options["path"] = "m.txt";
        EXPECT_EQ(download(options), urlOf(documents() / "m.txt").absoluteString());
        const auto seen = server.receivedRequests().back();
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.body, c.body);
        if (c.contentType) {
            EXPECT_EQ(seen.header("Content-Type"), c.contentType);
        }
    }
    // A header given in the options reaches the server, but its value must not appear in the log.
    download({{"url", server.url("/file")}, {"path", "h.txt"}, {"headers", BridgeObject{{"Authorization", "Bearer t0ken"}}}});
    EXPECT_EQ(server.receivedRequests().back().header("Authorization"), "Bearer t0ken");
    EXPECT_EQ(log.joined().find("t0ken"), std::string::npos);

    // A form field cannot hold an object, so encoding fails. The rejection carries the code
    // BridgeRequestError, and no request is sent.
    const std::size_t requests = server.requests().size();
    EXPECT_EQ(download({{"url", server.url("/file")},
                        {"path", "x.txt"},
                        {"data", BridgeObject{{"nested", BridgeObject{}}}},
                        {"headers", BridgeObject{{"Content-Type", "application/x-www-form-urlencoded"}}}}),
              "BridgeRequestError: Unable to encode the request body: a form field must be a text, a number or a boolean");
    EXPECT_EQ(server.requests().size(), requests);
}


// With the manual clock in place, only reports the throttle lets through are seen. Here the body
// has no length, so every write is reported with length 0.
TEST_F(DownloadFileTest, ProgressIsReportedOnEveryWriteOfUnknownLengthAndThrottledOtherwise) {
    ManualClockScope clock;
    auto unknown = std::make_shared<BodyPacer>();
    server.route("/unknown", LocalHttpServer::paced(std::string(30, 'u'), unknown, true));
    auto started = start({{"url", server.url("/unknown")}, {"path", "p.txt"}, {"progress", true}});
    for (std::size_t piece = 1; piece <= 3; ++piece) {
        unknown->release(10);
        ASSERT_TRUE(progress.waitForCount(piece));
        // The body so far lies in the temporary folder; the destination's shows none of it.
        EXPECT_EQ(namesIn(documents()), std::vector<std::string>{});
        // Unlike the separate-mount case, the partial body here stages in the temporary folder
        // itself.
        const auto staged = namesIn(container->temporaryFolder());
        ASSERT_EQ(staged.size(), 1u);
        EXPECT_TRUE(ReservedNames::isTemporary(staged[0])) << staged[0];
    }
    ASSERT_TRUE(started.sink->waitFor(1));
    EXPECT_EQ(progress.lines(), (std::vector<std::string>{"10/0", "20/0", "30/0"}));

    // Known length: the first write, then one per 0.1 s of the clock; the last one falls inside.
    auto known = std::make_shared<BodyPacer>();
    server.route("/known", LocalHttpServer::paced(std::string(300, 'k'), known));
    started = start({{"url", server.url("/known")}, {"path", "p.txt"}, {"progress", true}});
    // Three reports from the first body came before, so a total of 4 means the first write of this
    // body was reported.
    known->release(100);
    ASSERT_TRUE(progress.waitForCount(4));
    // 100 ms on the clock lets the next write through, for a total of 5.
    clock.clock().advance(100ms);
    known->release(100);
    ASSERT_TRUE(progress.waitForCount(5));
    // After only 50 ms the last write falls inside the throttle. The final report stays "200/300",
    // even though all 300 bytes were written and the download resolves.
    clock.clock().advance(50ms);
    known->release(100);
    ASSERT_TRUE(started.sink->waitFor(1));
    EXPECT_EQ(outcomeOf(started.sink->single()), urlOf(documents() / "p.txt").absoluteString());
    EXPECT_EQ(progress.lines().size(), 5u);
    EXPECT_EQ(progress.lines().back(), "200/300");

    // Without "progress" nothing is reported.
    download({{"url", server.url("/file")}, {"path", "p.txt"}});
    EXPECT_EQ(progress.lines().size(), 5u);
}

// The event carries the URL exactly as the call gave it, blank included. A chunked body reports 12
// bytes with contentLength 0.
TEST_F(DownloadFileTest, ThePluginSendsProgressEventsWithTheUrlAsGiven) {
    ManualClockScope clock;
    host.events->addListener("Filesystem", "progress");
    server.route("/chunked", LocalHttpServer::chunkedBody("twelve bytes"));
    FilesystemPlugin plugin(host.host.get(), "FilesystemPlugin", "Filesystem");
    const std::string url = server.url("/chunked?a b");
    auto [call, sink] = host.makeCall("downloadFile", {{"url", url}, {"path", "e.txt"}, {"progress", true}});
    plugin.downloadFile(call);
    ASSERT_TRUE(sink->waitFor(1));
    const auto sent = host.channel->sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().name, "progress");
    EXPECT_EQ(sent.back().data, (BridgeObject{{"url", url}, {"bytes", 12}, {"contentLength", 0}}));
}

// The cookie set by the 403 answer is not kept; the one set by the 200 answer is. The next request
// sends it back, and its value never appears in the log.
TEST_F(DownloadFileTest, CookiesOfACompleteAnswerAreKeptAndSentAgain) {
    server.route("/login", LocalHttpServer::Answer{200, "welcome", {{"Set-Cookie", "session=abc; Path=/"}}});
    server.route("/refused", LocalHttpServer::Answer{403, "no", {{"Set-Cookie", "other=1; Path=/"}}});
    BridgeAppSettings settings;
    // The store is backed by a file under the test's root.
    settings.cookieStore = std::make_shared<CookieStore>(root / "system/cookies/cookies.txt");
    download({{"url", server.url("/refused")}, {"path", "c.txt"}}, &settings);
    EXPECT_TRUE(settings.cookieStore->cookies().empty());
    download({{"url", server.url("/login")}, {"path", "c.txt"}}, &settings);
    ASSERT_EQ(settings.cookieStore->cookies().size(), 1u);
    download({{"url", server.url("/file")}, {"path", "c.txt"}}, &settings);
    EXPECT_EQ(server.receivedRequests().back().header("Cookie"), "session=abc");
    EXPECT_EQ(log.joined().find("abc"), std::string::npos);
}

TEST_F(DownloadFileTest, ASteadyServerOutlivesTheIdleLimitWhileAStalledOneEndsWithinIt) {
    ManualClockScope clock;
    put(documents() / "d.txt", "old");
    auto drip = std::make_shared<BodyPacer>();
    server.route("/drip", LocalHttpServer::paced(std::string(4, 'd'), drip, true));
    // Each byte arrives after 600 ms, within the 1000 ms idle limit. The whole transfer takes 2400
    // ms and still succeeds, so the limit applies to idle time, not to the total.
    auto steady = start({{"url", server.url("/drip")}, {"path", "d.txt"}, {"readTimeout", 1000}, {"progress", true}});
    for (std::size_t byte = 1; byte <= 4; ++byte) {
        clock.clock().advance(600ms);
        drip->release(1);
        ASSERT_TRUE(progress.waitForCount(byte));
    }
    ASSERT_TRUE(steady.sink->waitFor(1));
    EXPECT_EQ(outcomeOf(steady.sink->single()), urlOf(documents() / "d.txt").absoluteString());
    EXPECT_EQ(contentOf(documents() / "d.txt"), "dddd");

    // "connectTimeout" comes before "readTimeout", which comes before 600 s.
    struct Stall {
        BridgeObject timeouts;
        std::chrono::milliseconds limit;
        std::string seconds;
    };
    const Stall stalls[] = {
        {{{"connectTimeout", 1000}, {"readTimeout", 60000}}, 1000ms, "1"},
        {{{"readTimeout", 30000}}, 30000ms, "30"},
        {{}, 600000ms, "600"},
    };
    for (const Stall& s : stalls) {
        SCOPED_TRACE(s.seconds);
        auto stall = std::make_shared<BodyPacer>();
        server.route("/stall", LocalHttpServer::paced(std::string(10, 's'), stall, true));
        BridgeObject options = s.timeouts;
        options["url"] = server.url("/stall");
        options["path"] = "d.txt";
        options["progress"] = true;
        // Taken before starting, because waitForCount counts every report since the fixture began.
        const std::size_t reported = progress.lines().size();
        auto stalled = start(options);
        stall->release(5);
        ASSERT_TRUE(progress.waitForCount(reported + 1));
        // Five bytes arrived, then the clock moves by exactly the limit with nothing more sent.
        // That alone must end the download with a timeout naming the limit in seconds.
        clock.clock().advance(s.limit);
        ASSERT_TRUE(stalled.sink->waitFor(1));
        EXPECT_EQ(outcomeOf(stalled.sink->single()),
                  "DOWNLOAD: The transfer timed out: nothing arrived for " + s.seconds + " s");
    }
    // None of the stalled downloads touched the file left by the steady one.
    EXPECT_EQ(contentOf(documents() / "d.txt"), "dddd");
    EXPECT_EQ(namesIn(documents()), std::vector<std::string>{"d.txt"});
}

TEST_F(DownloadFileTest, AFailingDiskLeavesTheOldFile) {
    put(documents() / "kept.txt", "old contents");
    auto failing = std::make_shared<FaultInjectingFileSystem>();
    ScopedCurrentFileSystem installed(failing);
    const std::string ioError = std::make_error_code(std::errc::io_error).message();

    // Faults aimed at ".part-" paths hit the temporary file, not the destination. A failing rename
    // rejects with the system's I/O error message.
    failing->inject(FileFault(FileOperation::rename, EIO).onPathsContaining(".part-"));
    EXPECT_EQ(download({{"url", server.url("/file")}, {"path", "kept.txt"}}), "DOWNLOAD: Unable to download file: " + ioError);
    // A full disk, for a body as it came and for one the program decodes.
    server.route("/gzip", LocalHttpServer::encoded(BodyEncodings::gzip("downloaded bytes"), "gzip"));
    for (const std::string path : {"/file", "/gzip"}) {
        failing->inject(FileFault(FileOperation::write, ENOSPC).onPathsContaining(".part-"));
        EXPECT_EQ(download({{"url", server.url(path)}, {"path", "kept.txt"}}),
                  "DOWNLOAD: Writing the body failed: " + std::make_error_code(std::errc::no_space_on_device).message())
            << path;
    }
    // A failing sync gives the same rejection as a failing rename. Through all three faults the
    // old file and both folders stay as they were.
    failing->inject(FileFault(FileOperation::sync, EIO).onPathsContaining(".part-"));
    EXPECT_EQ(download({{"url", server.url("/file")}, {"path", "kept.txt"}}), "DOWNLOAD: Unable to download file: " + ioError);
    EXPECT_EQ(contentOf(documents() / "kept.txt"), "old contents");
    EXPECT_EQ(namesIn(documents()), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(namesIn(container->temporaryFolder()), std::vector<std::string>{});

    const std::size_t requests = server.requests().size();
    // Creating the missing "new" folder fails. The download ends before any request, so the count
    // stays the same.
    failing->inject(FileFault(FileOperation::createDirectory, EACCES));
    EXPECT_EQ(download({{"url", server.url("/file")}, {"path", "new/n.txt"}}),
              "DOWNLOAD: Unable to download file: " + std::make_error_code(std::errc::permission_denied).message());
    EXPECT_EQ(server.requests().size(), requests);
}

// Resetting the implementation while the body is still paced must answer the call as cancelled.
// The test reads the answer right after the reset, with no wait, and no file may remain in
// documents.
TEST_F(DownloadFileTest, DownloadsStillRunningEndWhenThePluginGoes) {
    auto pacer = std::make_shared<BodyPacer>();
    server.route("/slow", LocalHttpServer::paced(std::string(100, 's'), pacer, true));
    auto started = start({{"url", server.url("/slow")}, {"path", "s.txt"}, {"progress", true}});
    pacer->release(10);
    ASSERT_TRUE(progress.waitForCount(1));
    implementation.reset();
    EXPECT_EQ(outcomeOf(started.sink->single()), "DOWNLOAD: The transfer was cancelled");
    EXPECT_EQ(namesIn(documents()), std::vector<std::string>{});
}

}  // namespace
