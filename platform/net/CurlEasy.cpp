#include "platform/net/CurlEasy.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "platform/net/ContentDecoderChain.h"
#include "platform/net/ContentEncoding.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <new>
#include <utility>
#include <stdexcept>

struct CurlEasyHandle {
    struct Cleanup {
        void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
    };
    struct ListFree {
        void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
    };
    std::unique_ptr<CURL, Cleanup> curl;
    char errorText[CURL_ERROR_SIZE] = {};
    // What the request sends; applied at each perform.
    std::string method = "GET";
    std::vector<std::string> headerLines;
    std::optional<std::string> body;
    // The header list libcurl points to during a transfer.
    std::unique_ptr<curl_slist, ListFree> sentHeaders;
    bool cookiesOn = false;
    bool askForCodings = false;  // an Accept-Encoding of the program's codings goes with the request
    // The first option libcurl refused; the transfer then fails without starting.
    CURLcode setupFailure = CURLE_OK;

    template <class Value>
    void set(CURLoption option, Value value) {
        const CURLcode result = curl_easy_setopt(curl.get(), option, value);
        if (result != CURLE_OK && setupFailure == CURLE_OK) setupFailure = result;
    }
};

// What the C callbacks reach; its address stays put for the handle's life.
// Used by the thread running the transfer, except cancelRequested.
struct CurlEasyCallbacks {
    CURL* curl = nullptr;
    CurlEasy::LineHook headerLine;
    CurlEasy::BodyHook body;
    File* bodyFile = nullptr;
    CurlEasy::ProgressHook progress;
    CurlEasy::ArrivalHook arrival;
    CurlEasy::PeerCheck peerCheck;
    bool decodingBody = false;
    std::chrono::milliseconds idleTimeout{0};
    std::shared_ptr<const Clock> clock;
    std::atomic<bool> cancelRequested{false};  // set from any thread

    // State of the running transfer.
    bool stoppedByHook = false;
    std::exception_ptr hookFailure;  // thrown inside a callback, for perform to rethrow
    std::error_code bodyWriteError;
    std::int64_t bodyBytes = 0;
    ContentEncoding::HeaderWatch encoding;
    // The decoding of the final answer's body, made at its first byte.
    std::optional<ContentDecoderChain> decoder;
    std::optional<std::string> decodingFailure;
    curl_off_t networkBytes = 0;     // of the current answer's body, as libcurl last reported them
    bool arrivalNoted = false;       // by a header line or a piece of the body since the last check
    ClockTime lastArrival{};
    bool idleExpired = false;
    bool cancelled = false;

    void startTransfer() {
        stoppedByHook = false;
        hookFailure = nullptr;
        bodyWriteError.clear();
        bodyBytes = 0;
        encoding = {};
        decoder.reset();
        decodingFailure.reset();
        networkBytes = 0;
        arrivalNoted = false;
        idleExpired = false;
        cancelled = false;
        if (clock) lastArrival = clock->now();
    }
    void noteArrival() {
        arrivalNoted = true;
        if (idleTimeout.count() > 0) lastArrival = clock->now();
    }
    // The length the progress reports: a decoded body's is unknown.
    curl_off_t expectedLength() const {
        if (decodingBody && ContentEncoding::changesBody(encoding.value())) return -1;
        curl_off_t expected = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
        return expected;
    }

    void noteHeaderLine(std::string_view line) {
        encoding.noteLine(line);
        if (line.starts_with("HTTP/")) decoder.reset();  // another answer begins
    }

    // Hands the body's bytes (decoded) to the file or the hook, then reports
    // the progress; false ends the transfer.
    bool deliver(std::string_view bytes) {
        if (bodyFile) {
            bodyFile->write(bytes, bodyWriteError);
            if (bodyWriteError) return false;
        } else if (body && !run([&] { return body(bytes); })) {
            stoppedByHook = true;
            return false;
        }
        bodyBytes += static_cast<std::int64_t>(bytes.size());
        if (!progress) return true;
        const curl_off_t expected = expectedLength();
        return run([&] {
            progress(bodyBytes, static_cast<std::int64_t>(expected));
            return true;
        });
    }

    // Undoes the body's codings on its way to `deliver`; false ends the transfer.
    bool decode(std::string_view bytes) {
        try {
            if (!decoder) {
                if (auto refusal = ContentDecoderChain::refusalOf(encoding.value())) {
                    decodingFailure = std::move(*refusal);
                    return false;
                }
                decoder.emplace(encoding.value());
            }
            return decoder->decode(bytes, deliverDecoded);
        } catch (const ContentDecodingFailure& failure) {
            decodingFailure = failure.what();
        } catch (...) {
            hookFailure = std::current_exception();
        }
        return false;
    }
    const ContentDecoder::Output deliverDecoded = [this](std::string_view piece) { return deliver(piece); };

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
    callbacks.noteArrival();
    callbacks.noteHeaderLine({data, bytes});
    if (!callbacks.headerLine || callbacks.run([&] { return callbacks.headerLine({data, bytes}); })) return bytes;
    callbacks.stoppedByHook = true;
    return 0;  // makes libcurl end the transfer with a write error
}

std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& callbacks = *static_cast<CurlEasyCallbacks*>(context);
    const std::size_t bytes = size * count;
    callbacks.noteArrival();
    const std::string_view piece(data, bytes);
    const bool taken = callbacks.decodingBody ? callbacks.decode(piece) : callbacks.deliver(piece);
    return taken ? bytes : 0;  // 0 makes libcurl end the transfer
}

// libcurl's progress callback, called often while data flows and about once
// a second while none does: the cancel request and the idle limit. Its count
// of the body's bytes is taken before decoding, so a stretch of the network's
// bytes that decodes to nothing yet still counts as arriving.
int checkTransfer(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
    auto& callbacks = *static_cast<CurlEasyCallbacks*>(context);
    const bool arrived = downloaded > callbacks.networkBytes;
    callbacks.networkBytes = downloaded;  // back to 0 at a redirect's next answer
    // A piece taken since the last check noted the arrival at its own moment,
    // which may be earlier than this one (libcurl counts a chunk after handing it over).
    if (arrived && !callbacks.arrivalNoted) callbacks.noteArrival();
    callbacks.arrivalNoted = false;
    if (arrived && callbacks.arrival) {
        if (!callbacks.run([&] {
                callbacks.arrival(static_cast<std::int64_t>(downloaded));
                return true;
            }))
            return 1;
    }
    if (callbacks.cancelRequested.load()) {
        callbacks.cancelled = true;
        return 1;  // ends the transfer
    }
    if (callbacks.idleTimeout.count() > 0 && callbacks.clock->now() - callbacks.lastArrival >= callbacks.idleTimeout) {
        callbacks.idleExpired = true;
        return 1;
    }
    return 0;
}

std::string durationText(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
    return std::to_string(duration.count()) + " ms";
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
    handle_->set(CURLOPT_NOPROGRESS, 0L);
    handle_->set(CURLOPT_XFERINFOFUNCTION, checkTransfer);
    handle_->set(CURLOPT_XFERINFODATA, callbacks_.get());
    callbacks_->curl = handle_->curl.get();
}

CurlEasy::~CurlEasy() = default;

void CurlEasy::setUrl(const std::string& url) { handle_->set(CURLOPT_URL, url.c_str()); }

void CurlEasy::setMethod(const std::string& method) { handle_->method = method; }

void CurlEasy::setRequestHeaders(const std::vector<std::string>& lines) { handle_->headerLines = lines; }

void CurlEasy::setRequestBody(std::string body) { handle_->body = std::move(body); }

void CurlEasy::setConnectTimeout(std::chrono::milliseconds timeout) {
    handle_->set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
}

void CurlEasy::setTotalTimeout(std::chrono::milliseconds timeout) {
    handle_->set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
}

void CurlEasy::setIdleTimeout(std::chrono::milliseconds timeout, std::shared_ptr<const Clock> clock) {
    callbacks_->idleTimeout = timeout;
    callbacks_->clock = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

void CurlEasy::setLowSpeedLimit(long bytesPerSecond, std::chrono::seconds time) {
    handle_->set(CURLOPT_LOW_SPEED_LIMIT, bytesPerSecond);
    handle_->set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(time.count()));
}

void CurlEasy::setFailOnHttpError(bool fail) { handle_->set(CURLOPT_FAILONERROR, fail ? 1L : 0L); }

void CurlEasy::setTrustedCertificates(const std::string& pemFile) { handle_->set(CURLOPT_CAINFO, pemFile.c_str()); }

void CurlEasy::decodeBody(bool decode) {
    // libcurl's own decoding stays off (no CURLOPT_ACCEPT_ENCODING): its
    // decoders never ask whether a stream reached its end.
    callbacks_->decodingBody = decode;
    handle_->askForCodings = decode;
}

void CurlEasy::setMaxRedirects(long redirects) {
    handle_->set(CURLOPT_FOLLOWLOCATION, redirects > 0 ? 1L : 0L);
    handle_->set(CURLOPT_MAXREDIRS, redirects);
}

void CurlEasy::onHeaderLine(LineHook hook) { callbacks_->headerLine = std::move(hook); }

void CurlEasy::onBody(BodyHook hook) { callbacks_->body = std::move(hook); }

void CurlEasy::writeBodyTo(File* file) { callbacks_->bodyFile = file; }

void CurlEasy::onProgress(ProgressHook hook) { callbacks_->progress = std::move(hook); }

void CurlEasy::onArrival(ArrivalHook hook) { callbacks_->arrival = std::move(hook); }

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

void CurlEasy::useCookies(const std::vector<std::string>& lines) {
    handle_->cookiesOn = true;
    handle_->set(CURLOPT_COOKIEFILE, "");  // the engine on, reading no file
    handle_->set(CURLOPT_COOKIELIST, "ALL");
    for (const std::string& line : lines) handle_->set(CURLOPT_COOKIELIST, line.c_str());
}

void CurlEasy::cancel() { callbacks_->cancelRequested.store(true); }

namespace {

// Whether the header line is one of that name ("Name: value", or libcurl's
// "Name;" for an empty value).
bool isHeaderNamed(std::string_view line, std::string_view name) {
    const auto end = line.find_first_of(":;");
    return end != std::string_view::npos && Ascii::equalsIgnoringCase(Ascii::trimmed(line.substr(0, end)), name);
}

// The method, body and header lines, set again for each transfer: libcurl's
// request kind depends on the order they are set in.
void applyRequest(CurlEasyHandle& handle) {
    handle.set(CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    handle.set(CURLOPT_NOBODY, 0L);
    handle.set(CURLOPT_HTTPGET, 1L);
    std::vector<std::string> lines = handle.headerLines;
    // The caller's own Accept-Encoding goes as given.
    if (handle.askForCodings && std::none_of(lines.begin(), lines.end(), [](const std::string& line) {
            return isHeaderNamed(line, "Accept-Encoding");
        }))
        lines.push_back("Accept-Encoding: " + std::string(ContentEncoding::acceptedCodings));
    if (handle.body) {
        handle.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(handle.body->size()));
        handle.set(CURLOPT_COPYPOSTFIELDS, handle.body->data());
        if (handle.method != "POST") handle.set(CURLOPT_CUSTOMREQUEST, handle.method.c_str());
        lines.emplace_back("Expect:");  // no wait for a go-ahead before the body
    } else if (handle.method == "HEAD") {
        handle.set(CURLOPT_NOBODY, 1L);
    } else if (handle.method != "GET") {
        handle.set(CURLOPT_CUSTOMREQUEST, handle.method.c_str());
    }
    handle.sentHeaders.reset();
    for (const std::string& line : lines) {
        curl_slist* extended = curl_slist_append(handle.sentHeaders.get(), line.c_str());
        if (extended == nullptr) throw std::bad_alloc();
        handle.sentHeaders.release();
        handle.sentHeaders.reset(extended);
    }
    handle.set(CURLOPT_HTTPHEADER, handle.sentHeaders.get());
}

struct UrlCleanup {
    void operator()(CURLU* handle) const noexcept { curl_url_cleanup(handle); }
};

std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return std::nullopt;
    std::string copy(text);
    curl_free(text);
    return copy;
}

}  // namespace

std::optional<CurlUrlParts> parseCurlUrl(const std::string& text) {
    initialiseLibraryOnce();
    std::unique_ptr<CURLU, UrlCleanup> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
    auto path = urlPart(url.get(), CURLUPART_PATH);
    if (!scheme || !path) return std::nullopt;
    return CurlUrlParts{std::move(*scheme), std::move(*path)};
}

void CurlEasy::readResultInfo(CurlEasyResult& result) const {
    CURL* curl = handle_->curl.get();
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_off_t secured = 0;
    curl_easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &secured);
    result.tlsEstablished = secured > 0;
    const char* effective = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr)
        result.effectiveUrl = effective;
    if (handle_->cookiesOn) {
        curl_slist* cookies = nullptr;
        curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &cookies);
        std::unique_ptr<curl_slist, CurlEasyHandle::ListFree> owned(cookies);
        for (curl_slist* item = owned.get(); item != nullptr; item = item->next) result.cookies.emplace_back(item->data);
    }
}

std::optional<std::string> CurlEasy::finishDecoding(int code, const CurlEasyResult& result) {
    CurlEasyCallbacks& callbacks = *callbacks_;
    if (callbacks.decodingFailure) return callbacks.decodingFailure;
    if (!callbacks.decodingBody || code != CURLE_OK) return std::nullopt;
    // The body is over, however it was framed: each stream must have reached its end.
    if (callbacks.decoder) {
        try {
            callbacks.decoder->finish();
        } catch (const ContentDecodingFailure& failure) {
            return failure.what();
        }
        return std::nullopt;
    }
    // An empty body stays empty, but the encoding it was sent in is judged all the same.
    const bool bodyExpected = result.status >= 200 && result.status <= 299 && handle_->method != "HEAD";
    if (!bodyExpected) return std::nullopt;
    return ContentDecoderChain::refusalOf(callbacks.encoding.value());
}

CurlEasyResult CurlEasy::perform() {
    CurlEasyResult result;
    if (handle_->setupFailure != CURLE_OK) {
        result.failure = curl_easy_strerror(handle_->setupFailure);
        return result;
    }
    if (callbacks_->cancelRequested.load()) {
        result.cancelled = true;
        result.failure = "The transfer was cancelled";
        return result;
    }
    handle_->errorText[0] = '\0';
    applyRequest(*handle_);
    if (handle_->setupFailure != CURLE_OK) {
        result.failure = curl_easy_strerror(handle_->setupFailure);
        return result;
    }
    callbacks_->startTransfer();

    const CURLcode code = curl_easy_perform(handle_->curl.get());
    if (callbacks_->hookFailure) std::rethrow_exception(std::exchange(callbacks_->hookFailure, nullptr));
    readResultInfo(result);
    result.completed = code == CURLE_OK;
    result.stoppedByHook = callbacks_->stoppedByHook;
    result.cancelled = callbacks_->cancelled;
    result.timedOut = code == CURLE_OPERATION_TIMEDOUT || callbacks_->idleExpired;
    result.httpError = code == CURLE_HTTP_RETURNED_ERROR;
    result.bodyWriteError = callbacks_->bodyWriteError;
    if (auto failure = finishDecoding(code, result)) {
        result.completed = false;
        result.failure = std::move(*failure);
        return result;
    }
    if (result.completed) return result;
    if (callbacks_->idleExpired) {
        result.failure = "The transfer timed out: nothing arrived for " + durationText(callbacks_->idleTimeout);
    } else if (result.cancelled) {
        result.failure = "The transfer was cancelled";
    } else if (result.bodyWriteError) {
        result.failure = "Writing the body failed: " + result.bodyWriteError.message();
    } else {
        result.failure = handle_->errorText[0] != '\0' ? std::string(handle_->errorText) : curl_easy_strerror(code);
    }
    return result;
}
