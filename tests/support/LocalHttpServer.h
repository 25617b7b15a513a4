// A small HTTP/1.1 server on 127.0.0.1 for tests: canned answers by path, one
// connection at a time, stopped and joined when it goes out of scope. Given a
// TLS identity it speaks HTTPS.
#pragma once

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

#include <cstdint>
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

class LocalHttpServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        // When set, only this many body bytes are sent before the connection is
        // closed, while Content-Length announces the whole body.
        std::optional<std::size_t> cutAfter;
    };

    static Answer ok(std::string body) { return Answer{200, std::move(body), {}, std::nullopt}; }
    static Answer notFound() { return Answer{404, "no such file", {}, std::nullopt}; }
    static Answer redirect(std::string location) {
        return Answer{302, "", {{"Location", std::move(location)}}, std::nullopt};
    }
    static Answer cutMidBody(std::string body, std::size_t sent) {
        return Answer{200, std::move(body), {}, sent};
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

    // Reads the request head; gives up when the stop signal arrives first.
    std::optional<std::string> readHead(Connection& connection) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (!connection.hasBufferedInput()) {
                pollfd watched[2] = {{connection.descriptor, POLLIN, 0}, {wake_[0], POLLIN, 0}};
                if (::poll(watched, 2, -1) < 0) return std::nullopt;
                if (watched[1].revents != 0) return std::nullopt;
            }
            const ssize_t got = connection.receive(buffer, sizeof buffer);
            if (got <= 0) return std::nullopt;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        return head;
    }

    void answer(Connection& connection) {
        const auto head = readHead(connection);
        if (!head) return;
        const auto firstSpace = head->find(' ');
        const auto secondSpace = head->find(' ', firstSpace + 1);
        if (firstSpace == std::string::npos || secondSpace == std::string::npos) return;
        const std::string target = head->substr(firstSpace + 1, secondSpace - firstSpace - 1);
        const std::string path = target.substr(0, target.find('?'));
        Answer reply = notFound();
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(target);
            if (auto found = routes_.find(path); found != routes_.end()) reply = found->second;
        }
        std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " Canned\r\n" +
                               "Content-Length: " + std::to_string(reply.body.size()) + "\r\n" +
                               "Connection: close\r\n";
        for (const auto& [name, value] : reply.headers) response += name + ": " + value + "\r\n";
        response += "\r\n";
        response += reply.body.substr(0, reply.cutAfter.value_or(reply.body.size()));
        sendAll(connection, response);
    }

    static void sendAll(Connection& connection, const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = connection.send(data.data() + sent, data.size() - sent);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    std::unique_ptr<SSL_CTX, ContextFree> tls_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    // routes_ and requests_ are shared between the test thread and the server thread; guarded by mutex_.
    mutable std::mutex mutex_;
    std::map<std::string, Answer> routes_;
    std::vector<std::string> requests_;
    std::thread worker_;
};
