#include "platform/net/CurlEasy.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <mutex>
#include <utility>
#include <stdexcept>

struct CurlEasyHandle {
    struct Cleanup {
        void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
    };
    std::unique_ptr<CURL, Cleanup> curl;
    char errorText[CURL_ERROR_SIZE] = {};
    // The first option libcurl refused; the transfer then fails without starting.
    CURLcode setupFailure = CURLE_OK;

    template <class Value>
    void set(CURLoption option, Value value) {
        const CURLcode result = curl_easy_setopt(curl.get(), option, value);
        if (result != CURLE_OK && setupFailure == CURLE_OK) setupFailure = result;
    }
};

// What the C callbacks reach; its address stays put for the handle's life.
struct CurlEasyCallbacks {
    CurlEasy::LineHook headerLine;
    CurlEasy::BodyHook body;
    CurlEasy::PeerCheck peerCheck;
    bool stoppedByHook = false;
    std::exception_ptr hookFailure;

    // Runs a hook; an exception is kept for perform and ends the transfer.
    template <class Hook>
    bool run(const Hook& hook) {
        try {
            return hook();
        } catch (...) {
            hookFailure = std::current_exception();
            return false;
        }
    }
};

namespace {

void initialiseLibraryOnce() {
    // The library's one-time set-up is not safe to race.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t receiveHeaderLine(char* data, std::size_t size, std::size_t count, void* context) {
    auto& callbacks = *static_cast<CurlEasyCallbacks*>(context);
    const std::size_t bytes = size * count;
    if (!callbacks.headerLine || callbacks.run([&] { return callbacks.headerLine({data, bytes}); })) return bytes;
    callbacks.stoppedByHook = true;
    return 0;  // makes libcurl end the transfer with a write error
}

std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& callbacks = *static_cast<CurlEasyCallbacks*>(context);
    const std::size_t bytes = size * count;
    if (!callbacks.body || callbacks.run([&] { return callbacks.body({data, bytes}); })) return bytes;
    callbacks.stoppedByHook = true;
    return 0;
}

std::string derOf(X509* certificate) {
    unsigned char* encoded = nullptr;
    const int length = i2d_X509(certificate, &encoded);
    if (length <= 0) return {};
    std::string der(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
    OPENSSL_free(encoded);
    return der;
}

// Takes the place of the chain verification in OpenSSL's handshake: 1 accepts the peer.
int checkPresentedChain(X509_STORE_CTX* store, void* context) {
    auto& callbacks = *static_cast<CurlEasyCallbacks*>(context);
    PeerCertificateChain chain;
    // The certificates the peer sent, its own first.
    if (STACK_OF(X509)* presented = X509_STORE_CTX_get0_untrusted(store)) {
        for (int i = 0; i < sk_X509_num(presented); ++i) chain.push_back(derOf(sk_X509_value(presented, i)));
    } else if (X509* leaf = X509_STORE_CTX_get0_cert(store)) {
        chain.push_back(derOf(leaf));
    }
    const bool accepted = callbacks.run([&] { return callbacks.peerCheck(chain); });
    if (!accepted) X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return accepted ? 1 : 0;
}

CURLcode installPeerCheck(CURL*, void* sslContext, void* context) {
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslContext), checkPresentedChain, context);
    return CURLE_OK;
}

}  // namespace

CurlEasy::CurlEasy() : handle_(std::make_unique<CurlEasyHandle>()), callbacks_(std::make_unique<CurlEasyCallbacks>()) {
    initialiseLibraryOnce();
    handle_->curl.reset(curl_easy_init());
    if (!handle_->curl) throw std::runtime_error("The transfer could not be set up");
    handle_->set(CURLOPT_ERRORBUFFER, handle_->errorText);
    handle_->set(CURLOPT_PROTOCOLS_STR, "http,https");
    handle_->set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    handle_->set(CURLOPT_FOLLOWLOCATION, 0L);
    handle_->set(CURLOPT_SSL_VERIFYPEER, 1L);
    handle_->set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Signals cannot serve time-outs on worker threads.
    handle_->set(CURLOPT_NOSIGNAL, 1L);
    handle_->set(CURLOPT_HEADERFUNCTION, receiveHeaderLine);
    handle_->set(CURLOPT_HEADERDATA, callbacks_.get());
    handle_->set(CURLOPT_WRITEFUNCTION, receiveBody);
    handle_->set(CURLOPT_WRITEDATA, callbacks_.get());
}

CurlEasy::~CurlEasy() = default;

void CurlEasy::setUrl(const std::string& url) { handle_->set(CURLOPT_URL, url.c_str()); }

void CurlEasy::setConnectTimeout(std::chrono::milliseconds timeout) {
    handle_->set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
}

void CurlEasy::setTotalTimeout(std::chrono::milliseconds timeout) {
    handle_->set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
}

void CurlEasy::setMaxRedirects(long redirects) {
    handle_->set(CURLOPT_FOLLOWLOCATION, redirects > 0 ? 1L : 0L);
    handle_->set(CURLOPT_MAXREDIRS, redirects);
}

void CurlEasy::onHeaderLine(LineHook hook) { callbacks_->headerLine = std::move(hook); }

void CurlEasy::onBody(BodyHook hook) { callbacks_->body = std::move(hook); }

void CurlEasy::verifyPeerWith(PeerCheck check) {
    callbacks_->peerCheck = std::move(check);
    const bool checking = static_cast<bool>(callbacks_->peerCheck);
    // The check decides the peer, the host name included; libcurl must still ask for
    // the peer's chain, or a refusal would not end the handshake.
    handle_->set(CURLOPT_SSL_VERIFYPEER, 1L);
    handle_->set(CURLOPT_SSL_VERIFYHOST, checking ? 0L : 2L);
    // A resumed session skips the chain verification.
    handle_->set(CURLOPT_SSL_SESSIONID_CACHE, checking ? 0L : 1L);
    handle_->set(CURLOPT_SSL_CTX_FUNCTION, checking ? installPeerCheck : nullptr);
    handle_->set(CURLOPT_SSL_CTX_DATA, checking ? callbacks_.get() : nullptr);
}

CurlEasyResult CurlEasy::perform() {
    CurlEasyResult result;
    if (handle_->setupFailure != CURLE_OK) {
        result.failure = curl_easy_strerror(handle_->setupFailure);
        return result;
    }
    handle_->errorText[0] = '\0';
    callbacks_->stoppedByHook = false;
    callbacks_->hookFailure = nullptr;

    const CURLcode code = curl_easy_perform(handle_->curl.get());
    if (callbacks_->hookFailure) std::rethrow_exception(std::exchange(callbacks_->hookFailure, nullptr));
    curl_easy_getinfo(handle_->curl.get(), CURLINFO_RESPONSE_CODE, &result.status);
    curl_off_t secured = 0;
    curl_easy_getinfo(handle_->curl.get(), CURLINFO_APPCONNECT_TIME_T, &secured);
    result.tlsEstablished = secured > 0;
    result.completed = code == CURLE_OK;
    result.stoppedByHook = callbacks_->stoppedByHook;
    if (!result.completed)
        result.failure = handle_->errorText[0] != '\0' ? std::string(handle_->errorText) : curl_easy_strerror(code);
    return result;
}
