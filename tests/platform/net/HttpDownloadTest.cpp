// Downloads against a server of the test's own on 127.0.0.1: bodies of
// known and unknown length into a file with progress, statuses, redirects,
// requests with method, headers and body, the idle limit on a manual clock,
// cancelling, cookies, and a failing disk.
#include "platform/net/HttpDownload.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/FaultInjectingFileSystem.h"
#include "tests/platform/foundation/FileSystemTestSupport.h"
#include "tests/support/BodyEncodings.h"
#include "tests/support/LocalHttpServer.h"

namespace {

using namespace std::chrono_literals;

// The progress a download reported, waited for from the test thread.
class ProgressLog {
public:
    // Runs on the download's thread for each report. It keeps every received count in order but
    // only the latest expected total, then wakes any waitFor on the test thread.
    void note(std::int64_t received, std::int64_t expected) {
        std::lock_guard lock(mutex_);
        received_.push_back(received);
        expected_ = expected;
        changed_.notify_all();
    }
    // False when the bytes were not reported within a generous real-time bound.
    bool waitFor(std::int64_t bytes) {
        // The predicate is checked before waiting and after each wake, so a count already reported
        // returns true at once. It looks only at the newest count, which the tests expect never to
        // go down.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return !received_.empty() && received_.back() >= bytes; });
    }
    // Returns a copy taken under the lock, so the caller can inspect it while the download keeps
    // reporting.
    std::vector<std::int64_t> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::int64_t expected() const {
        std::lock_guard lock(mutex_);
        return expected_;
    }

private:
    mutable std::mutex mutex_;  // the download's thread and the test's
    std::condition_variable changed_;
    std::vector<std::int64_t> received_;
    std::int64_t expected_ = 0;
};

// A download performed on a thread of its own; cancelled and joined at the end.
class RunningDownload {
public:
    // The thread starts right away in the initializer list. thread_ is declared last, so download_
    // and outcome_ are built before the lambda can write outcome_.
    explicit RunningDownload(HttpDownload& download)
        : download_(download), thread_([this] { outcome_ = download_.perform(); }) {}
    // Cancelling first lets a perform that is still running end, so the join cannot hang when a
    // test leaves early, for example on a failed ASSERT. After finish the thread is no longer
    // joinable, so it is never joined twice.
    ~RunningDownload() {
        download_.cancel();
        if (thread_.joinable()) thread_.join();
    }
    // Blocks until perform returns, so reading outcome_ after the join sees the thread's write.
    // Call it at most once: a second join on a joined std::thread throws.
    HttpDownloadOutcome finish() {
        thread_.join();
        return outcome_;
    }

private:
    HttpDownload& download_;
    HttpDownloadOutcome outcome_;
    std::thread thread_;
};

// A download into a file with its progress logged, on the clock given (the system's by default).
struct WatchedDownload {
    // The progress callback captures this, so the object must stay where it is for as long as the
    // transfer can report.
    WatchedDownload(HttpRequest request, File& file, std::shared_ptr<const Clock> clock = nullptr)
        : transfer(std::move(request)) {
        transfer.useClock(std::move(clock));
        transfer.writeBodyTo(file);
        transfer.onProgress([this](auto received, auto expected) { progress.note(received, expected); });
    }

    // Declared before transfer, so it exists before the callback that refers to it is installed,
    // and it is destroyed after transfer.
    ProgressLog progress;
    HttpDownload transfer;
};

class HttpDownloadTest : public FileSystemTestFolder {
protected:
    // The timeout is the idle limit; the idle-limit test passes 1 s and the other tests keep 10 s.
    HttpRequest requestFor(const std::string& url, std::chrono::milliseconds timeout = 10s) const {
        HttpRequest request;
        request.url = url;
        request.timeout = timeout;
        return request;
    }

    // Downloads into root/body; the outcome and what the file holds.
    std::pair<HttpDownloadOutcome, std::string> download(HttpRequest request, ProgressLog* progress = nullptr,
                                                         std::vector<std::string>* cookies = nullptr) {
        std::error_code error;
        auto file = FileSystem::posix()->open(root / "body", OpenMode::replace, error);
        EXPECT_TRUE(file) << error.message();
        HttpDownload transfer(std::move(request));
        transfer.writeBodyTo(*file);
        if (progress) transfer.onProgress([progress](auto received, auto expected) { progress->note(received, expected); });
        // Cookies are turned on only when a jar is given; the cookie test expects nothing to be
        // sent or reported without one.
        if (cookies) transfer.useCookies(*cookies);
        auto outcome = transfer.perform();
        // The file is closed before its content is read back, and a missing file reads as an empty
        // string.
        file->close(error);
        return {outcome, contentOf("body").value_or("")};
    }

    LocalHttpServer server;
};

TEST_F(HttpDownloadTest, BodiesOfKnownAndUnknownLengthGoToTheFileWithProgress) {
    // The test requires at least two progress reports for this body.
    const std::string body(700000, 'k');
    server.route("/known", LocalHttpServer::ok(body));
    server.route("/chunked", LocalHttpServer::chunkedBody(body));

    // The known-length route expects 700000 as the reported total, the chunked route -1, since its
    // length is not known in advance.
    for (const auto& [path, expected] : {std::pair<std::string, std::int64_t>{"/known", 700000}, {"/chunked", -1}}) {
        SCOPED_TRACE(path);
        ProgressLog progress;
        auto [outcome, written] = download(requestFor(server.url(path)), &progress);
        EXPECT_FALSE(outcome.error);
        ASSERT_TRUE(outcome.response);
        EXPECT_EQ(outcome.response->statusCode, 200);
        EXPECT_EQ(outcome.response->url, server.url(path));
        EXPECT_EQ(written, body);
        const auto received = progress.received();
        ASSERT_GE(received.size(), 2u);
        // Counts must never go down, and the last one must equal the full 700000 bytes.
        EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
        EXPECT_EQ(received.back(), 700000);
        EXPECT_EQ(progress.expected(), expected);
    }
}

TEST_F(HttpDownloadTest, ErrorStatusesAreAnsweredWithoutTheirBody) {
    // This route answers 500 with the text server trouble, which the test expects not to reach the
    // file.
    server.route("/broken", LocalHttpServer::Answer{500, "server trouble", {}, std::nullopt});
    server.route("/empty", LocalHttpServer::Answer{204, "", {}, std::nullopt});
    // /missing has no route and is answered 404; an error status still counts as a response, not
    // as a transfer error.
    auto [missing, missingBody] = download(requestFor(server.url("/missing")));
    EXPECT_FALSE(missing.error);
    ASSERT_TRUE(missing.response);
    EXPECT_EQ(missing.response->statusCode, 404);
    EXPECT_FALSE(missing.response->isSuccess());
    EXPECT_EQ(missingBody, "");

    auto [broken, brokenBody] = download(requestFor(server.url("/broken")));
    EXPECT_EQ(broken.response->statusCode, 500);
    EXPECT_EQ(brokenBody, "");

    // A 204 counts as a success with an empty body.
    auto [empty, emptyBody] = download(requestFor(server.url("/empty")));
    EXPECT_FALSE(empty.error);
    EXPECT_TRUE(empty.response->isSuccess());
}

TEST_F(HttpDownloadTest, RedirectsAreFollowedToHttpOnly) {
    server.route("/file", LocalHttpServer::ok("the file"));
    server.route("/moved", LocalHttpServer::redirect("/file"));
    // Redirects to file: and ftp: URLs must end as failed transfers with nothing written, while
    // the relative /file redirect resolves against the same server.
    server.route("/to-file", LocalHttpServer::redirect("file:///etc/hostname"));
    server.route("/to-ftp", LocalHttpServer::redirect("ftp://127.0.0.1/file"));

    auto [moved, movedBody] = download(requestFor(server.url("/moved")));
    EXPECT_FALSE(moved.error);
    EXPECT_EQ(moved.response->url, server.url("/file"));
    EXPECT_EQ(movedBody, "the file");

    for (const std::string path : {"/to-file", "/to-ftp"}) {
        SCOPED_TRACE(path);
        auto [refused, refusedBody] = download(requestFor(server.url(path)));
        ASSERT_TRUE(refused.error);
        EXPECT_EQ(refused.error->kind, HttpTransferError::Kind::failed);
        EXPECT_EQ(refusedBody, "");
    }
    // A request that itself starts with ftp: yields an error and no response at all.
    auto [direct, directBody] = download(requestFor("ftp://127.0.0.1/file"));
    EXPECT_TRUE(direct.error);
    EXPECT_FALSE(direct.response);
}

TEST_F(HttpDownloadTest, ACutConnectionIsATransferError) {
    // The server sends 1200 of the 5000 bytes and then cuts the connection. The test expects the
    // 200 response to be kept next to a failed error, and exactly those 1200 bytes in the file.
    server.route("/cut", LocalHttpServer::cutMidBody(std::string(5000, 'c'), 1200));
    auto [cut, written] = download(requestFor(server.url("/cut")));
    ASSERT_TRUE(cut.error);
    EXPECT_EQ(cut.error->kind, HttpTransferError::Kind::failed);
    EXPECT_FALSE(cut.error->localizedDescription.empty());
    ASSERT_TRUE(cut.response);
    EXPECT_EQ(cut.response->statusCode, 200);
    EXPECT_EQ(written.size(), 1200u);

    // The test expects a connection to this port to fail with no response at all.
    auto [closed, nothing] = download(requestFor("http://127.0.0.1:" + std::to_string(closedLocalPort()) + "/"));
    ASSERT_TRUE(closed.error);
    EXPECT_FALSE(closed.response);
}

TEST_F(HttpDownloadTest, RequestsCarryTheirMethodHeadersAndBody) {
    server.route("/echo", LocalHttpServer::ok("done"));
    struct Case {
        std::string method;
        std::optional<std::string> body;
    };
    // The lengths 9 and 17 are given explicitly; for the PUT body this keeps the zero byte and the
    // text after it, which a plain C string would cut off at the zero. A GET with a body is
    // included too.
    const Case cases[] = {{"GET", std::nullopt},
                          {"POST", std::string("a=1&b=two", 9)},
                          {"PUT", std::string("bytes\0with a zero", 17)},
                          {"GET", std::string("{\"q\":1}")},
                          {"DELETE", std::nullopt},
                          {"HEAD", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        HttpRequest request = requestFor(server.url("/echo?x=1"));
        request.method = c.method;
        request.body = c.body;
        request.headers = {{"X-Trace", "abc"}, {"Content-Type", "text/plain"}};
        auto [outcome, written] = download(request);
        EXPECT_FALSE(outcome.error);
        // A HEAD answer carries no body, so nothing is written.
        EXPECT_EQ(written, c.method == "HEAD" ? "" : "done");
        const auto seen = server.receivedRequests().back();
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.target, "/echo?x=1");
        EXPECT_EQ(seen.header("X-Trace"), "abc");
        EXPECT_EQ(seen.body, c.body.value_or(""));
        // No Expect header may be sent, so the body goes out without waiting for a 100 Continue
        // answer.
        EXPECT_FALSE(seen.header("Expect"));
    }
}

TEST_F(HttpDownloadTest, ASteadyDripOutlivesTheIdleLimitWhileAStallEndsIt) {
    // Both downloads share a manual clock, so their idle limit is measured only by the test's
    // advance calls, not by real time.
    auto clock = std::make_shared<ManualClock>();
    auto drip = std::make_shared<BodyPacer>();
    auto stall = std::make_shared<BodyPacer>();
    server.route("/drip", LocalHttpServer::paced(std::string(8, 'd'), drip));
    // Each BodyPacer lets bytes out only when the test calls release on it.
    server.route("/stall", LocalHttpServer::paced(std::string(8, 's'), stall, true));
    std::error_code error;
    auto file = FileSystem::posix()->open(root / "body", OpenMode::replace, error);

    // One byte every 0.6 s of the clock: 4.8 s in all, against an idle limit of 1 s.
    {
        WatchedDownload dripping(requestFor(server.url("/drip"), 1s), *file, clock);
        RunningDownload running(dripping.transfer);
        // Each step advances 600 ms, below the 1 s limit, then releases one byte and waits until
        // it is reported. The gap since the last byte never reaches the limit, although the 8
        // steps add up to 4.8 s.
        for (int byte = 1; byte <= 8; ++byte) {
            clock->advance(600ms);
            drip->release(1);
            ASSERT_TRUE(dripping.progress.waitFor(byte));
        }
        auto outcome = running.finish();
        EXPECT_FALSE(outcome.error) << outcome.error->description();
    }
    // The block has ended, so the first download has been joined and its WatchedDownload destroyed
    // before the file is read.
    EXPECT_EQ(contentOf("body"), "dddddddd");

    // Three bytes, then nothing while the clock moves past the limit.
    WatchedDownload stalling(requestFor(server.url("/stall"), 1s), *file, clock);
    RunningDownload running(stalling.transfer);
    stall->release(3);
    ASSERT_TRUE(stalling.progress.waitFor(3));
    // The two steps bring the silence after the third byte to exactly 1000 ms, the limit, which
    // the test expects to end the download as timedOut.
    clock->advance(999ms);
    clock->advance(1ms);
    auto outcome = running.finish();
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, HttpTransferError::Kind::timedOut);
    EXPECT_EQ(outcome.error->localizedDescription, "The transfer timed out: nothing arrived for 1 s");
}

TEST_F(HttpDownloadTest, CancellingEndsARunningDownload) {
    auto pacer = std::make_shared<BodyPacer>();
    server.route("/slow", LocalHttpServer::paced(std::string(100, 'x'), pacer));
    std::error_code error;
    auto file = FileSystem::posix()->open(root / "body", OpenMode::replace, error);
    WatchedDownload slow(requestFor(server.url("/slow")), *file);
    RunningDownload running(slow.transfer);
    // Ten of the hundred bytes are let out, so the download is known to be mid-body when the test
    // thread cancels it; the rest are never released.
    pacer->release(10);
    ASSERT_TRUE(slow.progress.waitFor(10));
    slow.transfer.cancel();
    auto outcome = running.finish();
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, HttpTransferError::Kind::cancelled);
    EXPECT_EQ(outcome.error->description(), "HttpTransferError.cancelled: The transfer was cancelled");
}

TEST_F(HttpDownloadTest, CookiesAreSentAndTheirChangesReported) {
    // The two cookies from /login plus the one set by the 302 on the way there make the three
    // stored entries expected below.
    server.route("/login", LocalHttpServer::Answer{
                               200, "in", {{"Set-Cookie", "session=abc; Path=/"}, {"Set-Cookie", "keep=1; Max-Age=3600; Path=/; HttpOnly"}}, std::nullopt});
    server.route("/moved-login", LocalHttpServer::Answer{302, "", {{"Location", "/login"}, {"Set-Cookie", "hop=2; Path=/"}}, std::nullopt});
    server.route("/page", LocalHttpServer::ok("page"));
    server.route("/logout", LocalHttpServer::Answer{200, "out", {{"Set-Cookie", "session=; Max-Age=0; Path=/"}}, std::nullopt});

    std::vector<std::string> jar;
    auto [login, loginBody] = download(requestFor(server.url("/moved-login")), nullptr, &jar);
    ASSERT_TRUE(login.response);
    const auto& stored = login.response->cookies.stored;
    ASSERT_EQ(stored.size(), 3u);  // the redirect's cookie too
    EXPECT_TRUE(login.response->cookies.removed.empty());
    // The stored lines become the jar for the next requests. The HttpOnly cookie is expected in
    // the Netscape cookie-file form with a #HttpOnly_ prefix.
    jar = stored;
    EXPECT_NE(std::find_if(jar.begin(), jar.end(), [](const std::string& line) { return line.starts_with("#HttpOnly_"); }),
              jar.end());

    auto [page, pageBody] = download(requestFor(server.url("/page")), nullptr, &jar);
    const auto cookieHeader = server.receivedRequests().back().header("Cookie").value_or("");
    // All three cookies, including the one from the redirect, must be in the Cookie header sent
    // for /page; a response that sets nothing reports no changes.
    for (const char* cookie : {"session=abc", "keep=1", "hop=2"}) EXPECT_NE(cookieHeader.find(cookie), std::string::npos) << cookie;
    EXPECT_TRUE(page.response->cookies.empty());

    auto [logout, logoutBody] = download(requestFor(server.url("/logout")), nullptr, &jar);
    // Max-Age=0 deletes session, so it is reported under removed and not under stored.
    ASSERT_EQ(logout.response->cookies.removed.size(), 1u);
    EXPECT_NE(logout.response->cookies.removed[0].find("session"), std::string::npos);
    EXPECT_TRUE(logout.response->cookies.stored.empty());

    // Without cookies on, nothing is sent or reported.
    auto [plain, plainBody] = download(requestFor(server.url("/login")));
    EXPECT_TRUE(plain.response->cookies.empty());
}

TEST_F(HttpDownloadTest, AFailedWriteEndsTheDownload) {
    server.route("/file", LocalHttpServer::ok(std::string(100000, 'w')));
    // The same write failure is checked on a body sent gzip-encoded.
    server.route("/gzip", LocalHttpServer::encoded(BodyEncodings::gzip(std::string(100000, 'w')), "gzip"));
    auto failing = std::make_shared<FaultInjectingFileSystem>();
    std::error_code error;
    auto file = failing->open(root / "body", OpenMode::replace, error);
    for (const std::string path : {"/file", "/gzip"}) {
        // The fault is injected again before each of the two downloads. ENOSPC is expected to come
        // out as fileWrite, with the system's message for that code appended.
        failing->inject(FileFault(FileOperation::write, ENOSPC));
        HttpDownload transfer(requestFor(server.url(path)));
        transfer.writeBodyTo(*file);
        auto outcome = transfer.perform();
        ASSERT_TRUE(outcome.error) << path;
        EXPECT_EQ(outcome.error->kind, HttpTransferError::Kind::fileWrite) << path;
        EXPECT_EQ(outcome.error->localizedDescription,
                  "Writing the body failed: " + std::make_error_code(std::errc::no_space_on_device).message())
            << path;
    }
}

}  // namespace
