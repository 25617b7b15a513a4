// A small HTTP/1.1 server on 127.0.0.1 for tests: canned answers by path, one
// connection at a time, stopped and joined when it goes out of scope. Given a
// TLS identity it speaks HTTPS. Answers carry the bytes and headers the test
// chose (a Content-Encoding, interim answers before them); they can be
// chunked, sent without a length, cut, repeated (large bodies without a large
// string) or handed out piece by piece by the test (a BodyPacer: a slow
// drip, or a stall). Every request is kept with its method, headers and body.
#pragma once

#include "platform/foundation/AsciiText.h"
#include "tests/support/TestTlsIdentity.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A port on 127.0.0.1 that nothing listens on (one that was free a moment ago).
inline std::uint16_t closedLocalPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(probe);
    if (!bound) throw std::runtime_error("finding a free port failed");
    return ntohs(address.sin_port);
}

// Hands an answer's body out as the test releases it: the server sends only
// the bytes released so far and waits for more (or for the client to leave,
// or the server to stop). Released bytes count across every answer using it.
class BodyPacer {
public:
    BodyPacer() {
        if (::pipe2(signal_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
    }
    ~BodyPacer() {
        ::close(signal_[0]);
        ::close(signal_[1]);
    }
    BodyPacer(const BodyPacer&) = delete;
    BodyPacer& operator=(const BodyPacer&) = delete;

    void release(std::size_t bytes) {
        {
            std::lock_guard lock(mutex_);
            released_ += bytes;
        }
        const char wake = 'r';
        [[maybe_unused]] auto written = ::write(signal_[1], &wake, 1);
    }
    std::size_t released() const {
        std::lock_guard lock(mutex_);
        return released_;
    }
    // Readable after a release; `drain` empties it again.
    int descriptor() const { return signal_[0]; }
    void drain() const {
        char buffer[64];
        while (::read(signal_[0], buffer, sizeof buffer) > 0) {
        }
    }

private:
    int signal_[2] = {-1, -1};
    mutable std::mutex mutex_;  // guards released_ (test thread and server thread)
    std::size_t released_ = 0;
};

class LocalHttpServer {
public:
    struct Answer {
        Answer(int status = 200, std::string body = {}, std::vector<std::pair<std::string, std::string>> headers = {},
               std::optional<std::size_t> cutAfter = std::nullopt)
            : status(status), body(std::move(body)), headers(std::move(headers)), cutAfter(cutAfter) {}

        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        // When set, only this many body bytes are sent before the connection is
        // closed, while Content-Length announces the whole body.
        std::optional<std::size_t> cutAfter;
        // Sent with Transfer-Encoding: chunked (no length announced).
        bool chunked = false;
        // Sent with neither a length nor chunks: the body ends where the connection closes.
        bool withoutLength = false;
        // Sent as they are before the answer's status line (interim answers such as "100 Continue").
        std::string interim;
        // The body is `body` repeated this many times.
        std::size_t repeat = 1;
        // When set, the body goes out only as the pacer releases it.
        std::shared_ptr<BodyPacer> pacer;

        std::size_t length() const { return body.size() * repeat; }
    };

    struct ReceivedRequest {
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;

        // The first header of that name (compared without case).
        std::optional<std::string> header(const std::string& name) const {
            for (const auto& [key, value] : headers)
                if (Ascii::equalsIgnoringCase(key, name)) return value;
            return std::nullopt;
        }
    };

    static Answer ok(std::string body) { return Answer{200, std::move(body), {}, std::nullopt}; }
    static Answer notFound() { return Answer{404, "no such file", {}, std::nullopt}; }
    static Answer redirect(std::string location) {
        return Answer{302, "", {{"Location", std::move(location)}}, std::nullopt};
    }
    static Answer cutMidBody(std::string body, std::size_t sent) {
        return Answer{200, std::move(body), {}, sent};
    }
    // The body as the encoding made it, with its Content-Encoding header.
    static Answer encoded(std::string body, std::string encoding) {
        return Answer{200, std::move(body), {{"Content-Encoding", std::move(encoding)}}, std::nullopt};
    }
    static Answer chunkedBody(std::string body) {
        Answer answer = ok(std::move(body));
        answer.chunked = true;
        return answer;
    }
    static Answer paced(std::string body, std::shared_ptr<BodyPacer> pacer, bool chunked = false) {
        Answer answer = ok(std::move(body));
        answer.pacer = std::move(pacer);
        answer.chunked = chunked;
        return answer;
    }

    explicit LocalHttpServer(const TestTlsIdentity* identity = nullptr) {
        if (identity != nullptr) {
            tls_.reset(SSL_CTX_new(TLS_server_method()));
            if (!tls_ || SSL_CTX_use_certificate(tls_.get(), identity->certificate.get()) != 1 ||
                SSL_CTX_use_PrivateKey(tls_.get(), identity->key.get()) != 1)
                throw std::runtime_error("TLS set-up failed");
        }
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0) throw std::runtime_error("socket failed");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;  // any free port
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(listener_);
            throw std::runtime_error("listening on 127.0.0.1 failed");
        }
        port_ = ntohs(address.sin_port);
        if (::pipe2(wake_, O_CLOEXEC) != 0) {
            ::close(listener_);
            throw std::runtime_error("pipe failed");
        }
        worker_ = std::thread([this] { serve(); });
    }

    ~LocalHttpServer() {
        const char stop = 's';
        [[maybe_unused]] auto written = ::write(wake_[1], &stop, 1);
        worker_.join();
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    void route(const std::string& path, Answer answer) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(answer);
    }

    std::string url(const std::string& pathAndQuery) const {
        return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
    }
    std::uint16_t port() const { return port_; }

    // Request targets in the order they arrived.
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> targets;
        for (const auto& request : requests_) targets.push_back(request.target);
        return targets;
    }
    // The requests in full, in the order they arrived.
    std::vector<ReceivedRequest> receivedRequests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    struct ContextFree {
        void operator()(SSL_CTX* context) const noexcept { SSL_CTX_free(context); }
    };
    struct SessionFree {
        void operator()(SSL* session) const noexcept { SSL_free(session); }
    };

    // One accepted connection, plain or TLS.
    struct Connection {
        int descriptor;
        std::unique_ptr<SSL, SessionFree> session;

        bool hasBufferedInput() const { return session && SSL_pending(session.get()) > 0; }
        ssize_t receive(char* buffer, std::size_t size) {
            if (!session) return ::recv(descriptor, buffer, size, 0);
            return SSL_read(session.get(), buffer, static_cast<int>(size));
        }
        ssize_t send(const char* data, std::size_t size) {
            if (!session) return ::send(descriptor, data, size, MSG_NOSIGNAL);
            return SSL_write(session.get(), data, static_cast<int>(size));
        }
    };

    void serve() {
        // Writes to a peer that left fail with EPIPE instead of ending the test program.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        for (;;) {
            pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0) continue;
            if (watched[1].revents != 0) return;
            if ((watched[0].revents & POLLIN) == 0) continue;
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            Connection accepted{connection, nullptr};
            if (tls_) {
                accepted.session.reset(SSL_new(tls_.get()));
                SSL_set_fd(accepted.session.get(), connection);
                // A client that refuses the certificate ends the handshake here.
                if (SSL_accept(accepted.session.get()) != 1) accepted.session.reset();
            }
            if (!tls_ || accepted.session) answer(accepted);
            if (accepted.session) SSL_shutdown(accepted.session.get());
            accepted.session.reset();
            ::close(connection);
        }
    }

    // Waits until the connection has input; false when the stop signal came first.
    bool awaitInput(Connection& connection) {
        if (connection.hasBufferedInput()) return true;
        pollfd watched[2] = {{connection.descriptor, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) return false;
        return watched[1].revents == 0;
    }

    // Reads the request head and its body (by Content-Length); nothing when
    // the client left or the stop signal arrived first.
    std::optional<ReceivedRequest> readRequest(Connection& connection) {
        std::string data;
        char buffer[4096];
        std::size_t headEnd;
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            if (!awaitInput(connection)) return std::nullopt;
            const ssize_t got = connection.receive(buffer, sizeof buffer);
            if (got <= 0) return std::nullopt;
            data.append(buffer, static_cast<std::size_t>(got));
        }
        ReceivedRequest request;
        std::size_t lineStart = 0;
        for (bool first = true; lineStart < headEnd; first = false) {
            std::size_t lineEnd = data.find("\r\n", lineStart);
            const std::string line = data.substr(lineStart, lineEnd - lineStart);
            lineStart = lineEnd + 2;
            if (first) {
                const auto firstSpace = line.find(' ');
                const auto secondSpace = line.find(' ', firstSpace + 1);
                if (firstSpace == std::string::npos || secondSpace == std::string::npos) return std::nullopt;
                request.method = line.substr(0, firstSpace);
                request.target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
            } else if (const auto colon = line.find(':'); colon != std::string::npos) {
                const auto value = line.find_first_not_of(' ', colon + 1);
                request.headers.emplace_back(line.substr(0, colon),
                                             value == std::string::npos ? "" : line.substr(value));
            }
        }
        request.body = data.substr(headEnd + 4);
        const std::size_t length = std::stoul(request.header("Content-Length").value_or("0"));
        while (request.body.size() < length) {
            if (!awaitInput(connection)) return std::nullopt;
            const ssize_t got = connection.receive(buffer, sizeof buffer);
            if (got <= 0) return std::nullopt;
            request.body.append(buffer, static_cast<std::size_t>(got));
        }
        return request;
    }

    void answer(Connection& connection) {
        auto request = readRequest(connection);
        if (!request) return;
        const std::string path = request->target.substr(0, request->target.find('?'));
        Answer reply = notFound();
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(*request);
            if (auto found = routes_.find(path); found != routes_.end()) reply = found->second;
        }
        std::string head = reply.interim + "HTTP/1.1 " + std::to_string(reply.status) + " Canned\r\n";
        if (reply.chunked) {
            head += "Transfer-Encoding: chunked\r\n";
        } else if (!reply.withoutLength) {
            head += "Content-Length: " + std::to_string(reply.length()) + "\r\n";
        }
        head += "Connection: close\r\n";
        for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
        head += "\r\n";
        if (!sendAll(connection, head) || request->method == "HEAD") return;
        if (sendBody(connection, reply) && reply.chunked && !reply.cutAfter) sendAll(connection, "0\r\n\r\n");
    }

    // The body bytes [offset, offset + count) of the answer.
    static std::string bodySlice(const Answer& reply, std::size_t offset, std::size_t count) {
        std::string slice;
        slice.reserve(count);
        while (count > 0 && !reply.body.empty()) {
            const std::size_t at = offset % reply.body.size();
            const std::size_t take = std::min(count, reply.body.size() - at);
            slice.append(reply.body, at, take);
            offset += take;
            count -= take;
        }
        return slice;
    }

    // Sends the body (all of it, up to the cut, or what the pacer releases);
    // false when the client left or the server stops.
    bool sendBody(Connection& connection, const Answer& reply) {
        const std::size_t total = std::min(reply.length(), reply.cutAfter.value_or(reply.length()));
        constexpr std::size_t pieceSize = 256 * 1024;
        std::size_t sent = 0;
        while (sent < total) {
            std::size_t available = total - sent;
            if (reply.pacer) {
                const std::size_t released = std::min(reply.pacer->released(), total);
                if (released <= sent) {
                    if (!awaitRelease(connection, *reply.pacer)) return false;
                    continue;
                }
                available = released - sent;
            }
            const std::size_t count = std::min(available, pieceSize);
            std::string piece = bodySlice(reply, sent, count);
            if (reply.chunked) piece = toHex(count) + "\r\n" + piece + "\r\n";
            if (!sendAll(connection, piece)) return false;
            sent += count;
        }
        return true;
    }

    // Waits for the pacer; false when the client left or the server stops.
    bool awaitRelease(Connection& connection, const BodyPacer& pacer) {
        pollfd watched[3] = {{pacer.descriptor(), POLLIN, 0}, {wake_[0], POLLIN, 0}, {connection.descriptor, POLLIN, 0}};
        if (::poll(watched, 3, -1) < 0) return false;
        if (watched[1].revents != 0) return false;
        if (watched[2].revents != 0) {
            char ignored[256];
            if (connection.receive(ignored, sizeof ignored) <= 0) return false;  // the client closed
        }
        pacer.drain();
        return true;
    }

    static std::string toHex(std::size_t value) {
        char text[32];
        std::snprintf(text, sizeof text, "%zx", value);
        return text;
    }

    static bool sendAll(Connection& connection, const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = connection.send(data.data() + sent, data.size() - sent);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    std::unique_ptr<SSL_CTX, ContextFree> tls_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    // routes_ and requests_ are shared between the test thread and the server thread; guarded by mutex_.
    mutable std::mutex mutex_;
    std::map<std::string, Answer> routes_;
    std::vector<ReceivedRequest> requests_;
    std::thread worker_;
};
