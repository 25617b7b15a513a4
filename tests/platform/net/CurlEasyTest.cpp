// Transfers against a server of the test's own on 127.0.0.1: schemes,
// redirects, hooks, the TLS peer check inside the handshake, and bodies
// asked for compressed and handed over decoded, each stream to its end
// whatever frames the body.
#include "platform/net/CurlEasy.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "platform/foundation/Clock.h"
#include "tests/support/BodyEncodings.h"
#include "tests/support/LocalHttpServer.h"

namespace {

// What one transfer produced: its outcome, the body bytes handed over, and each header line as
// received.
struct Fetched {
    CurlEasyResult result;
    std::string body;
    std::vector<std::string> headerLines;
};

// Runs one transfer with a 10 s connect limit and a 30 s total limit, collecting the body and
// header lines through hooks that always go on. setUp runs last, so it can add options or replace
// those hooks before perform.
Fetched fetch(const std::string& url, const std::function<void(CurlEasy&)>& setUp = {}) {
    CurlEasy transfer;
    Fetched fetched;
    transfer.setUrl(url);
    transfer.setConnectTimeout(std::chrono::seconds(10));
    transfer.setTotalTimeout(std::chrono::seconds(30));
    transfer.onBody([&](std::string_view bytes) {
        fetched.body += bytes;
        return true;
    });
    transfer.onHeaderLine([&](std::string_view line) {
        fetched.headerLines.emplace_back(line);
        return true;
    });
    if (setUp) setUp(transfer);
    fetched.result = transfer.perform();
    return fetched;
}

TEST(CurlEasy, FetchesOverHttpWithoutFollowingRedirects) {
    LocalHttpServer server;
    server.route("/file", LocalHttpServer::ok("contents"));
    server.route("/moved", LocalHttpServer::redirect("/file"));
    // A redirect to another scheme, used below to show that following redirects does not open a
    // file URL.
    server.route("/to-file", LocalHttpServer::redirect("file:///etc/hostname"));

    auto fetched = fetch(server.url("/file"));
    EXPECT_TRUE(fetched.result.completed);
    EXPECT_FALSE(fetched.result.tlsEstablished);
    EXPECT_EQ(fetched.result.status, 200);
    EXPECT_EQ(fetched.body, "contents");
    ASSERT_FALSE(fetched.headerLines.empty());
    // rfind with position 0 matches only at the start, so the first header line must begin with
    // the status line.
    EXPECT_EQ(fetched.headerLines.front().rfind("HTTP/1.1 200", 0), 0u);

    auto moved = fetch(server.url("/moved"));
    EXPECT_TRUE(moved.result.completed);
    EXPECT_EQ(moved.result.status, 302);
    // Without setMaxRedirects, the 302 is itself the answer. The server logs one request per
    // fetch, in order.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"/file", "/moved"}));

    // With up to three redirects followed, the status and body are those of /file.
    auto followed = fetch(server.url("/moved"), [](CurlEasy& t) { t.setMaxRedirects(3); });
    EXPECT_EQ(followed.result.status, 200);
    EXPECT_EQ(followed.body, "contents");

    // Other schemes are refused, directly and after a redirect.
    for (const auto& url : {std::string("file:///etc/hostname"), server.url("/to-file")}) {
        SCOPED_TRACE(url);
        // Redirects are allowed here, so the refusal comes from the scheme and not from the
        // redirect limit.
        auto refused = fetch(url, [](CurlEasy& t) { t.setMaxRedirects(3); });
        EXPECT_FALSE(refused.result.completed);
        EXPECT_FALSE(refused.result.failure.empty());
        EXPECT_EQ(refused.body, "");
    }
}

TEST(CurlEasy, HooksEndTheTransfer) {
    LocalHttpServer server;
    server.route("/file", LocalHttpServer::ok(std::string(1000, 'x')));

    // A header hook answering false ends the transfer before any body is handed over, and
    // stoppedByHook tells this apart from other failures.
    auto stopped = fetch(server.url("/file"), [](CurlEasy& t) { t.onHeaderLine([](std::string_view) { return false; }); });
    EXPECT_FALSE(stopped.result.completed);
    EXPECT_TRUE(stopped.result.stoppedByHook);
    EXPECT_EQ(stopped.body, "");

    CurlEasy throwing;
    throwing.setUrl(server.url("/file"));
    // An exception thrown by the body hook comes back out of perform.
    throwing.onBody([](std::string_view) -> bool { throw std::runtime_error("disk full"); });
    EXPECT_THROW(throwing.perform(), std::runtime_error);
    // The handle serves the next transfer.
    throwing.onBody({});
    EXPECT_TRUE(throwing.perform().completed);
}

TEST(CurlEasy, ClosedPortFailsWithAReason) {
    // closedLocalPort gives a port with nothing listening; status stays 0 because no answer came.
    auto fetched = fetch("http://127.0.0.1:" + std::to_string(closedLocalPort()) + "/");
    EXPECT_FALSE(fetched.result.completed);
    EXPECT_EQ(fetched.result.status, 0);
    EXPECT_FALSE(fetched.result.failure.empty());
}

TEST(CurlEasy, UntrustedPeersAreRefusedUnlessAPeerCheckAcceptsThem) {
    const TestTlsIdentity identity("IP:127.0.0.1");
    LocalHttpServer server(&identity);
    server.route("/file", LocalHttpServer::ok("over tls"));

    // Without a peer check, the certificate is refused during the handshake and the server logs no
    // request.
    auto untrusted = fetch(server.url("/file"));
    EXPECT_FALSE(untrusted.result.completed);
    EXPECT_TRUE(server.requests().empty());

    std::vector<PeerCertificateChain> seen;
    auto refused = fetch(server.url("/file"), [&](CurlEasy& t) {
        // The check sees the peer's chain once per handshake. Answering false refuses the peer
        // before TLS is established and before any request is sent.
        t.verifyPeerWith([&](const PeerCertificateChain& chain) {
            seen.push_back(chain);
            return false;
        });
    });
    EXPECT_FALSE(refused.result.completed);
    EXPECT_FALSE(refused.result.tlsEstablished);
    EXPECT_TRUE(server.requests().empty());
    ASSERT_EQ(seen.size(), 1u);
    // The chain handed to the check holds just the server's one certificate, in DER form.
    EXPECT_EQ(seen[0], PeerCertificateChain{identity.der()});

    // The check governs the host name too: the certificate names another host.
    const TestTlsIdentity elsewhere("DNS:elsewhere.example");
    LocalHttpServer otherServer(&elsewhere);
    otherServer.route("/file", LocalHttpServer::ok("over tls"));
    // A check that accepts the chain also lets through a host the certificate does not name.
    auto accepted = fetch(otherServer.url("/file"),
                          [](CurlEasy& t) { t.verifyPeerWith([](const PeerCertificateChain&) { return true; }); });
    EXPECT_TRUE(accepted.result.completed);
    EXPECT_TRUE(accepted.result.tlsEstablished);
    EXPECT_EQ(accepted.body, "over tls");
    EXPECT_EQ(otherServer.requests(), std::vector<std::string>{"/file"});

    // A check that throws refuses the peer, and the exception reaches the caller.
    CurlEasy throwing;
    throwing.setUrl(server.url("/file"));
    throwing.verifyPeerWith([](const PeerCertificateChain&) -> bool { throw std::runtime_error("broken check"); });
    // A check that throws refuses the peer too: the server still logged no request.
    EXPECT_THROW(throwing.perform(), std::runtime_error);
    EXPECT_TRUE(server.requests().empty());
}

TEST(CurlEasy, ADecodedBodyIsAskedForInEveryEncodingAndHandedOverDecoded) {
    const std::string text = "Shelf 4: tins, jars and a good deal of repeated repeated repeated text.";
    LocalHttpServer server;
    server.route("/plain", LocalHttpServer::ok(text));
    server.route("/gzip", LocalHttpServer::encoded(BodyEncodings::gzip(text), "gzip"));
    server.route("/deflate", LocalHttpServer::encoded(BodyEncodings::zlibDeflate(text), "deflate"));
    server.route("/br", LocalHttpServer::encoded(BodyEncodings::brotli(text), "br"));
    server.route("/zstd", LocalHttpServer::encoded(BodyEncodings::zstd(text), "zstd"));
    server.route("/identity", LocalHttpServer::encoded(text, "identity"));
    // An interim answer's header is no header of the final one.
    LocalHttpServer::Answer interim = LocalHttpServer::ok(text);
    // The interim 100 claims gzip over a plain final body, so reading its header as the final
    // answer's would fail the decoding.
    interim.interim = "HTTP/1.1 100 Continue\r\nContent-Encoding: gzip\r\n\r\n";
    server.route("/interim", interim);

    // Progress reports the full length only for a body sent as is, including identity. For the
    // encoded bodies the sent length is not the decoded one, and -1 is reported instead.
    const struct Case {
        std::string path;
        std::int64_t expected;  // the length the progress reports
    } cases[] = {
        {"/plain", std::int64_t(text.size())},
        {"/gzip", -1},
        {"/deflate", -1},
        {"/br", -1},
        {"/zstd", -1},
        {"/identity", std::int64_t(text.size())},
        {"/interim", std::int64_t(text.size())},
    };
    for (const auto& c : cases) {
        std::vector<std::int64_t> expected;
        auto fetched = fetch(server.url(c.path), [&](CurlEasy& t) {
            t.decodeBody(true);
            // Every progress call is recorded, so the comparison below also requires exactly one
            // call per transfer.
            t.onProgress([&](std::int64_t, std::int64_t length) { expected.push_back(length); });
        });
        EXPECT_TRUE(fetched.result.completed) << c.path << ": " << fetched.result.failure;
        EXPECT_EQ(fetched.body, text) << c.path;
        // With decodeBody on, Accept-Encoding names exactly these four codings, compared as a set
        // so their order does not matter.
        EXPECT_EQ(BodyEncodings::namesOfList(server.receivedRequests().back().header("Accept-Encoding").value_or("")),
                  (std::set<std::string>{"deflate", "gzip", "br", "zstd"}))
            << c.path;
        EXPECT_EQ(expected, std::vector<std::int64_t>{c.expected}) << c.path;
    }

    // A request header of the caller's own is sent in place of the engine's; the body is decoded all the same.
    auto asked = fetch(server.url("/br"), [](CurlEasy& t) {
        t.decodeBody(true);
        t.setRequestHeaders({"Accept-Encoding: gzip;q=1.0, identity;q=0.5"});
    });
    // The caller's Accept-Encoding goes out verbatim, and the br answer is decoded even though br
    // is not in it.
    EXPECT_EQ(asked.body, text);
    EXPECT_EQ(server.receivedRequests().back().header("Accept-Encoding"), "gzip;q=1.0, identity;q=0.5");

    // Not asked to decode: nothing is asked for and the body comes as it was sent.
    auto asSent = fetch(server.url("/gzip"));
    EXPECT_TRUE(asSent.result.completed);
    EXPECT_EQ(asSent.body, BodyEncodings::gzip(text));
    // header() gives an empty optional when the field was not sent at all.
    EXPECT_FALSE(server.receivedRequests().back().header("Accept-Encoding"));
}

TEST(CurlEasy, ABodyThatCannotBeDecodedFailsTheTransfer) {
    const std::string text(5000, 'q');
    const std::string gzipped = BodyEncodings::gzip(text);
    LocalHttpServer server;
    server.route("/compress", LocalHttpServer::encoded(text, "compress"));
    server.route("/empty-compress", LocalHttpServer::encoded("", "compress"));
    server.route("/gzip-then-compress", LocalHttpServer::encoded(gzipped, "gzip, compress"));
    // Starts like a gzip stream, then fails inside the deflate data with zlib's own message as
    // shown in the cases.
    server.route("/junk", LocalHttpServer::encoded(std::string("\x1f\x8b\x08\x00", 4) + std::string(60, '\xff'), "gzip"));
    server.route("/trailing", LocalHttpServer::encoded(gzipped + "more", "gzip"));
    LocalHttpServer::Answer movedGzip = LocalHttpServer::redirect("/compress");
    // The 302 itself claims gzip, but after the redirect only the final answer's compress counts.
    movedGzip.headers.emplace_back("Content-Encoding", "gzip");
    server.route("/moved", movedGzip);
    LocalHttpServer::Answer interim = LocalHttpServer::encoded(text, "compress");
    interim.interim = "HTTP/1.1 100 Continue\r\nContent-Encoding: br\r\n\r\n";
    server.route("/interim", interim);

    // Six names exceed the limit of five, and the body is refused even though it is empty.
    server.route("/six", LocalHttpServer::encoded("", "gzip, gzip, gzip, gzip, gzip, gzip"));

    const std::string compress = "The body's Content-Encoding \"compress\" cannot be decoded";
    const struct Case {
        std::string path;
        std::string failure;
    } cases[] = {
        {"/compress", compress},
        {"/empty-compress", compress},
        {"/gzip-then-compress", "The body's Content-Encoding \"gzip, compress\" cannot be decoded"},
        {"/moved", compress},
        {"/interim", compress},
        {"/six", "The body's Content-Encoding \"gzip, gzip, gzip, gzip, gzip, gzip\" cannot be decoded: it names more "
                 "than 5 codings"},
        {"/junk", "The body's gzip encoding could not be decoded: invalid block type"},
        {"/trailing", "The body's gzip encoding could not be decoded: bytes follow the end of the gzip stream"},
    };
    for (const auto& c : cases) {
        auto fetched = fetch(server.url(c.path), [](CurlEasy& t) {
            t.decodeBody(true);
            t.setMaxRedirects(3);
        });
        EXPECT_FALSE(fetched.result.completed) << c.path;
        // Status 200 shows the answer itself arrived; the failure comes from the decoding, not
        // from HTTP.
        EXPECT_EQ(fetched.result.status, 200) << c.path;
        EXPECT_EQ(fetched.result.failure, c.failure) << c.path;
        // Refused before any of it was handed over, or stopped at the bad bytes.
        EXPECT_EQ(fetched.body, c.path == "/trailing" ? text : "") << c.path;
    }

    // Not asked to decode, the body is taken as it came.
    EXPECT_TRUE(fetch(server.url("/compress")).result.completed);
}

TEST(CurlEasy, EveryStreamMustReachItsEndWhateverFramesTheBody) {
    std::string text;
    for (int line = 0; text.size() < 200'000; ++line) text += "line " + std::to_string(line) + " of the report\n";
    const struct Coding {
        std::string name;
        std::string whole;
    } codings[] = {
        {"gzip", BodyEncodings::gzip(text)},
        {"deflate", BodyEncodings::zlibDeflate(text)},
        {"br", BodyEncodings::brotli(text)},
        {"zstd", BodyEncodings::zstd(text)},
    };
    // length sends Content-Length, chunks uses chunked transfer encoding, and closing sends no
    // length and ends the body by closing the connection.
    enum class Framing { length, chunks, closing };
    LocalHttpServer server;
    const auto answerOf = [](std::string body, const std::string& coding, Framing framing) {
        LocalHttpServer::Answer answer = coding.empty() ? LocalHttpServer::ok(std::move(body))
                                                        : LocalHttpServer::encoded(std::move(body), coding);
        answer.chunked = framing == Framing::chunks;
        answer.withoutLength = framing == Framing::closing;
        return answer;
    };
    const auto decoded = [&](const std::string& path) {
        return fetch(server.url(path), [](CurlEasy& t) { t.decodeBody(true); });
    };
    // The same paths are routed again for each coding and framing, replacing the previous answers.
    for (const auto framing : {Framing::length, Framing::chunks, Framing::closing}) {
        const std::string trace = "framing " + std::to_string(static_cast<int>(framing));
        for (const auto& coding : codings) {
            server.route("/whole", answerOf(coding.whole, coding.name, framing));
            // The cut bodies go out as complete answers of their shorter size, so only the decoder
            // can tell that the stream is unfinished.
            server.route("/cut", answerOf(coding.whole.substr(0, coding.whole.size() * 2 / 3), coding.name, framing));
            server.route("/last-byte-gone", answerOf(coding.whole.substr(0, coding.whole.size() - 1), coding.name, framing));
            const auto whole = decoded("/whole");
            EXPECT_TRUE(whole.result.completed) << trace << ", " << coding.name << ": " << whole.result.failure;
            EXPECT_TRUE(whole.body == text) << trace << ", " << coding.name;
            for (const std::string path : {"/cut", "/last-byte-gone"}) {
                const auto cut = decoded(path);
                EXPECT_FALSE(cut.result.completed) << trace << ", " << coding.name << path;
                EXPECT_EQ(cut.result.failure, "The body's " + coding.name + " encoding could not be decoded: the " +
                                                  coding.name + " stream stops before its end")
                    << trace << ", " << coding.name << path;
            }
        }
        // Without a coding, a body cut where no length was given is taken as it came; an empty one stays empty.
        server.route("/plain", answerOf(text.substr(0, 1000), "", framing));
        // An empty body labelled gzip completes with nothing handed over, as the chain's own
        // empty-body test expects.
        server.route("/empty", answerOf("", "gzip", framing));
        for (const std::string path : {"/plain", "/empty"}) {
            const auto taken = decoded(path);
            EXPECT_TRUE(taken.result.completed) << trace << path << ": " << taken.result.failure;
            EXPECT_EQ(taken.body, path == "/plain" ? text.substr(0, 1000) : "") << trace << path;
        }
    }
}

// A gzip stream of "A", then empty stored blocks (bytes that decode to
// nothing), then "B": the parts, to be sent one by one.
std::vector<std::string> gzipWithEmptyBlocks(int emptyBlocks) {
    const std::string header("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    const std::string storedA("\x00\x01\x00\xfe\xff" "A", 6);
    const std::string empty("\x00\x00\x00\xff\xff", 5);
    const std::string finalB("\x01\x01\x00\xfe\xff" "B", 6);
    // zlib's CRC-32 of the two decoded bytes "AB", which the trailer carries.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>("AB"), 2);
    std::string trailer;
    // The CRC and then the decoded length 2 are written as four bytes each, least significant
    // first: the length becomes bytes 2, 0, 0, 0.
    for (const uLong word : {crc, uLong(2)})
        for (int shift = 0; shift < 32; shift += 8) trailer += static_cast<char>((word >> shift) & 0xff);
    // The first part ends after the "A" block, so "A" can decode before any empty block arrives;
    // the last part completes the stream.
    std::vector<std::string> parts{header + storedA};
    for (int i = 0; i < emptyBlocks; ++i) parts.push_back(empty);
    parts.push_back(finalB + trailer);
    return parts;
}

TEST(CurlEasy, TheIdleLimitCountsTheBytesThatArriveNotTheDecodedOnes) {
    using namespace std::chrono_literals;
    // Five parts: header with "A", three empty blocks, and "B" with the trailer.
    const auto parts = gzipWithEmptyBlocks(3);
    std::string whole;
    for (const auto& part : parts) whole += part;
    // The paced answer holds its body back until the test releases bytes through the pacer.
    auto pacer = std::make_shared<BodyPacer>();
    LocalHttpServer::Answer answer = LocalHttpServer::paced(whole, pacer);
    answer.headers = {{"Content-Encoding", "gzip"}};
    LocalHttpServer server;
    server.route("/slow", answer);

    // What the transfer's thread saw, waited for from the test's.
    std::mutex mutex;
    std::condition_variable changed;
    std::string body;
    std::int64_t arrived = 0;
    bool finished = false;
    // Waits on real time, up to 10 s, for a condition, and returns false on timeout instead of
    // hanging.
    const auto waitFor = [&](auto seen) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, seen);
    };
    // The idle limit runs on this manual clock, which moves only when the test advances it.
    auto clock = std::make_shared<ManualClock>();
    CurlEasy transfer;
    transfer.setUrl(server.url("/slow"));
    transfer.decodeBody(true);
    transfer.setIdleTimeout(1s, clock);
    transfer.onBody([&](std::string_view bytes) {
        std::lock_guard lock(mutex);
        body += bytes;
        changed.notify_all();
        return true;
    });
    // onArrival reports the running total of raw bytes received, which the waits compare with the
    // total released.
    transfer.onArrival([&](std::int64_t bytes) {
        std::lock_guard lock(mutex);
        arrived = bytes;
        changed.notify_all();
    });
    CurlEasyResult result;
    std::thread running([&] {
        result = transfer.perform();
        std::lock_guard lock(mutex);
        finished = true;
        changed.notify_all();
    });

    // The running total of raw bytes released to the transfer so far.
    std::size_t released = parts[0].size();
    pacer->release(released);
    // Seen as arriving too, so that the next bytes are new to the transfer.
    EXPECT_TRUE(waitFor([&] { return (body == "A" && arrived >= std::int64_t(released)) || finished; }));
    // An empty block every 0.6 s of the clock, against a limit of 1 s: nothing decoded comes of them.
    for (std::size_t part = 1; part + 1 < parts.size(); ++part) {
        // Three steps of 0.6 s move the clock 1.8 s with nothing decoded, yet each step stays
        // under the 1 s limit since the last arrival, so the transfer must go on.
        clock->advance(600ms);
        released += parts[part].size();
        pacer->release(parts[part].size());
        EXPECT_TRUE(waitFor([&] { return arrived >= std::int64_t(released) || finished; }));
    }
    // Releases "B" and the trailer. perform then returns and the thread is joined before result is
    // read.
    pacer->release(parts.back().size());
    running.join();
    EXPECT_TRUE(result.completed) << result.failure;
    EXPECT_EQ(body, "AB");
}

}  // namespace
