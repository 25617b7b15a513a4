#include "platform/transport/JsonRpcTransport.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/bridge/BridgeRuntime.h"
#include "platform/transport/JsonRpcCodec.h"
#include "platform/transport/JsonRpcDiscovery.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/TextError.h"

namespace {

// The line is built only when debug lines are written: this runs for every message.
template <class LineBuilder>
void logDebug(LineBuilder&& line) {
    if (logs(LogLevel::debug)) logLine(LogLevel::debug, "rpc: " + line());
}

std::string describe(const RpcOutcome& outcome) {
    if (const auto* error = std::get_if<RpcError>(&outcome)) return "error " + std::to_string(error->code);
    return "result";
}

std::string describe(const BridgeCallAnswer& answer) {
    switch (answer.kind) {
    case BridgeCallAnswer::Kind::resolved: return "result";
    case BridgeCallAnswer::Kind::rejected: return "error " + std::to_string(RpcCode::rejected);
    case BridgeCallAnswer::Kind::unimplemented: return "error " + std::to_string(RpcCode::unimplemented);
    }
    return "result";
}

// Where a bridge call's answers go: repeat answers straight out as "callback"
// notifications, the last one through the request's reply. A call with an id
// is tracked among the open calls until its last answer.
class CallRoute final : public BridgeCallSink, public std::enable_shared_from_this<CallRoute> {
public:
    CallRoute(RpcReply reply, std::shared_ptr<JsonRpcOutput> output)
        : reply_(std::move(reply)), output_(std::move(output)) {}

    void track(JsonRpcOpenCalls& openCalls, const CallPtr& call) {
        openCalls_ = openCalls.weak_from_this();
        key_ = openCalls.add(call, [self = shared_from_this()](const std::string& message) {
            self->finish(BridgeCallAnswer{BridgeCallAnswer::Kind::rejected, std::nullopt, message, {}, {}, true});
        });
    }

    void deliver(const BridgeCall&, const BridgeCallAnswer& answer) override {
        if (answer.final) finish(answer);
        else if (reply_.id()) output_->sendCallback(*reply_.id(), answer);
    }

    // The request's answer when no call can give it (an unknown method).
    void refuse(int code, std::string message) {
        if (finished_.exchange(true)) return;
        forget();
        reply_.error(code, std::move(message));
    }

private:
    void finish(const BridgeCallAnswer& answer) {
        // The call answers once; this also keeps the open calls' ending from answering after it.
        if (finished_.exchange(true)) return;
        reply_(answer);
        forget();
    }
    void forget() {
        if (auto openCalls = openCalls_.lock()) openCalls->answered(key_);
    }

    RpcReply reply_;
    std::shared_ptr<JsonRpcOutput> output_;
    std::weak_ptr<JsonRpcOpenCalls> openCalls_;  // set before the call is queued, constant after
    JsonRpcOpenCalls::Key key_ = 0;               // likewise
    std::atomic<bool> finished_ = false;
};

}  // namespace

// A batch's answers, gathered from whichever threads answer, written as one
// array when the last one is in. The events of the listeners its entries
// add are held back until then, so that they follow the array.
class BatchAnswers : public std::enable_shared_from_this<BatchAnswers> {
public:
    BatchAnswers(std::size_t count, std::shared_ptr<JsonRpcOutput> output)
        : output_(std::move(output)), slots_(count), left_(count) {}
    ~BatchAnswers() {
        // A batch that was never answered whole (a request that failed mid-way) holds nothing back.
        if (!written_ && !heldEvents_.empty()) output_->releaseEvents(heldEvents_, std::nullopt);
    }
    BatchAnswers(const BatchAnswers&) = delete;
    BatchAnswers& operator=(const BatchAnswers&) = delete;

    RpcReply::Send slot(std::size_t index) {
        return [self = shared_from_this(), index](std::string answer) { self->fill(index, std::move(answer)); };
    }

    // Before the listener is added (and before its answer, which may be the
    // batch's last). A listener added by a notification may come after the array.
    void holdEventsOf(const JsonRpcOutput::EventName& name) {
        std::lock_guard lock(mutex_);
        if (written_) return;
        output_->holdEvents(name);
        heldEvents_.push_back(name);
    }

private:
    void fill(std::size_t index, std::string answer) {
        std::vector<std::string> all;
        std::vector<JsonRpcOutput::EventName> held;
        {
            std::lock_guard lock(mutex_);
            if (slots_[index]) return;
            slots_[index] = std::move(answer);
            if (--left_ > 0) return;
            all.reserve(slots_.size());
            for (auto& slot : slots_) all.push_back(std::move(*slot));
            held.swap(heldEvents_);
            written_ = true;
        }
        logDebug([&] { return "batch answer of " + std::to_string(all.size()); });
        output_->releaseEvents(held, JsonRpcCodec::encodeBatch(all));
    }

    std::shared_ptr<JsonRpcOutput> output_;
    std::mutex mutex_;  // guards every field below
    std::vector<std::optional<std::string>> slots_;
    std::size_t left_;
    std::vector<JsonRpcOutput::EventName> heldEvents_;
    bool written_ = false;
};

// Wakes the reading thread out of its wait for input: a pipe whose reading
// end is watched beside the input.
class ReadingStop {
public:
    ReadingStop() {
        if (::pipe2(ends_, O_CLOEXEC | O_NONBLOCK) != 0) ends_[0] = ends_[1] = -1;
    }
    ~ReadingStop() {
        for (int end : ends_)
            if (end >= 0) ::close(end);
    }
    ReadingStop(const ReadingStop&) = delete;
    ReadingStop& operator=(const ReadingStop&) = delete;

    void stop() {
        stopped_ = true;
        const char byte = 0;
        if (ends_[1] >= 0 && ::write(ends_[1], &byte, 1) < 0) {
            // A full pipe has woken the reader already.
        }
    }
    bool stopped() const { return stopped_; }

    // Waits until `fd` has input (or its end) or the reading is stopped; false once stopped.
    bool waitForInput(int fd) const {
        pollfd watched[2] = {{fd, POLLIN, 0}, {ends_[0], POLLIN, 0}};
        while (!stopped_) {
            int ready = ::poll(watched, ends_[0] >= 0 ? 2 : 1, -1);
            if (ready < 0 && errno == EINTR) continue;
            return !stopped_;  // a failed poll leaves it to read to find out
        }
        return false;
    }

private:
    int ends_[2] = {-1, -1};
    std::atomic<bool> stopped_ = false;
};

void JsonRpcOutput::whenClosed(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    whenClosed_ = std::move(handler);
}

bool JsonRpcOutput::isClosed() const {
    std::lock_guard lock(mutex_);
    return !closedReason_.empty();
}

std::string JsonRpcOutput::closedReason() const {
    std::lock_guard lock(mutex_);
    return closedReason_;
}

void JsonRpcOutput::useFraming(Framing framing) {
    std::lock_guard lock(mutex_);
    if (framing_) return;
    framing_ = framing;
    for (const auto& message : held_) put(message);
    std::vector<std::string>().swap(held_);
}

void JsonRpcOutput::write(std::string message) {
    std::lock_guard lock(mutex_);
    emit(std::move(message));
}

void JsonRpcOutput::emit(std::string message) {
    if (framing_) put(message);
    else held_.push_back(std::move(message));
}

void JsonRpcOutput::holdEvents(const EventName& name) {
    std::lock_guard lock(mutex_);
    ++eventHolds_[name];
}

void JsonRpcOutput::releaseEvents(const std::vector<EventName>& names, std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    if (message) emit(std::move(*message));
    for (const auto& name : names)
        if (auto hold = eventHolds_.find(name); hold != eventHolds_.end() && --hold->second == 0) eventHolds_.erase(hold);
    std::vector<std::pair<EventName, std::string>> stillHeld;
    for (auto& [name, event] : heldEvents_) {
        if (eventHolds_.count(name)) stillHeld.emplace_back(std::move(name), std::move(event));
        else emit(std::move(event));
    }
    heldEvents_.swap(stillHeld);
}

void JsonRpcOutput::put(const std::string& message) {
    if (!closedReason_.empty()) return;
    // Framed in place: the message itself is never copied.
    const FrameEnds ends = frameEnds(*framing_, message.size());
    bool written = true;
    for (std::string_view piece : {std::string_view(ends.before), std::string_view(message), ends.after})
        if (!piece.empty())  // an empty view may hold no buffer
            written = written && std::fwrite(piece.data(), 1, piece.size(), out_) == piece.size();
    if (std::fflush(out_) == 0 && written) return;
    const int error = errno;
    closedReason_ = error != 0 ? std::strerror(error) : "write failed";
    if (whenClosed_) whenClosed_();
}

void JsonRpcOutput::sendEvent(const std::string& jsName, const std::string& event, const BridgeObject& data) {
    std::string message =
        JsonRpcCodec::encodeNotification(RpcNotification::event, {{"plugin", jsName}, {"event", event}, {"data", data}});
    std::lock_guard lock(mutex_);
    if (!eventHolds_.empty()) {
        if (EventName name{jsName, event}; eventHolds_.count(name)) {
            heldEvents_.emplace_back(std::move(name), std::move(message));
            return;
        }
    }
    emit(std::move(message));
}

void JsonRpcOutput::sendWindowEvent(const std::string& event, const std::optional<std::string>& data) {
    write(JsonRpcCodec::encodeNotification(RpcNotification::windowEvent,
                                           {{"event", event}, {"data", data ? BridgeValue(*data) : BridgeValue()}}));
}

void JsonRpcOutput::evaluateScript(const std::string& script) {
    write(JsonRpcCodec::encodeNotification(RpcNotification::evaluateScript, {{"script", script}}));
}

void JsonRpcOutput::send(const RpcResponse& response) {
    logDebug([&] { return "answer " + response.id.text + " " + describe(response.outcome); });
    write(JsonRpcCodec::encode(response));
}

void JsonRpcOutput::sendCallback(const RpcId& id, const BridgeCallAnswer& answer) {
    write(JsonRpcCodec::encodeCallback(id, answer));
}

void RpcReply::operator()(const RpcOutcome& outcome) const {
    if (!id_ || !send_) return;
    logDebug([&] { return "answer " + id_->text + " " + describe(outcome); });
    send_(JsonRpcCodec::encode(*id_, outcome));
}

void RpcReply::operator()(const BridgeCallAnswer& answer) const {
    if (!id_ || !send_) return;
    logDebug([&] { return "answer " + id_->text + " " + describe(answer); });
    send_(JsonRpcCodec::encode(*id_, answer));
}

void RpcReply::error(int code, std::string message, std::optional<BridgeValue> data) const {
    (*this)(RpcError{code, std::move(message), std::move(data)});
}

JsonRpcServer::JsonRpcServer(BridgeRuntime& runtime, std::shared_ptr<JsonRpcOutput> output,
                             JsonRpcExtraMethods extraMethods, Identity identity)
    : runtime_(runtime), output_(std::move(output)), extra_(std::move(extraMethods)), identity_(std::move(identity)),
      readingStop_(std::make_shared<ReadingStop>()) {
    // A closed output ends serving as the end of input does: nobody reads the answers.
    output_->whenClosed([stop = readingStop_] { stop->stop(); });
}

std::size_t JsonRpcServer::endOpenCalls() { return openCalls_->endAll(kInputEndedMessage); }

void JsonRpcServer::serve(int fd) {
    auto fault = [this](const std::string& message) {
        output_->send(errorResponse(RpcId::null(), RpcCode::parseError, message));
    };
    FrameReader reader({[this](Framing framing) { output_->useFraming(framing); },
                        [&](std::string&& message) {
                            try {
                                handleMessage(message);
                            } catch (const std::exception&) {
                                // Out of memory on a large request, say: that request fails, serving goes on.
                                output_->send(errorResponse(RpcId::null(), RpcCode::internalError, "Internal error"));
                            }
                        },
                        fault});
    char buffer[1 << 16];
    while (readingStop_->waitForInput(fd)) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        reader.feed({buffer, static_cast<std::size_t>(n)});
    }
    if (readingStop_->stopped()) return;
    reader.finish();
    output_->useFraming(reader.framing().value_or(Framing::newline));
}

void JsonRpcServer::handleMessage(std::string_view text) {
    RpcIncoming incoming = JsonRpcCodec::decode(text);
    if (!incoming.isBatch) {
        auto output = output_;
        auto send = [output](std::string answer) { output->write(std::move(answer)); };
        auto& entry = incoming.entries.front();
        std::optional<RpcId> id;
        if (auto* request = std::get_if<RpcRequest>(&entry)) id = request->id;
        else id = std::get<RpcResponse>(entry).id;
        handleEntry(std::move(entry), id ? RpcReply(*id, send) : RpcReply::none(), nullptr);
        return;
    }
    std::size_t answered = 0;
    for (const auto& entry : incoming.entries) {
        const auto* request = std::get_if<RpcRequest>(&entry);
        if (!request || request->id) ++answered;
    }
    logDebug([&] {
        return "batch of " + std::to_string(incoming.entries.size()) + ", " + std::to_string(answered) + " answered";
    });
    auto batch = std::make_shared<BatchAnswers>(answered, output_);
    // A batch of notifications only has no array for events to follow.
    BatchAnswers* array = answered > 0 ? batch.get() : nullptr;
    std::size_t slot = 0;
    for (auto& entry : incoming.entries) {
        const auto* request = std::get_if<RpcRequest>(&entry);
        std::optional<RpcId> id = request ? request->id : std::get<RpcResponse>(entry).id;
        RpcReply reply = id ? RpcReply(*id, batch->slot(slot++)) : RpcReply::none();
        handleEntry(std::move(entry), reply, array);
    }
}

void JsonRpcServer::handleEntry(RpcEntry entry, const RpcReply& reply, BatchAnswers* batch) {
    if (auto* response = std::get_if<RpcResponse>(&entry)) {
        reply(std::move(response->outcome));
        return;
    }
    handleRequest(std::move(std::get<RpcRequest>(entry)), reply, batch);
}

void JsonRpcServer::handleRequest(RpcRequest request, const RpcReply& reply, BatchAnswers* batch) {
    const std::string& method = request.method;
    logDebug([&] {
        return (request.id ? "request " + request.id->text + " " : std::string("notification ")) + method;
    });
    if (request.positionalParams) {
        reply.error(RpcCode::invalidParams, "Invalid params: params must be an object");
        return;
    }
    if (method == kDiscoverMethod) {
        reply(BridgeValue(discoveryDocument({identity_.name, identity_.version, runtime_.exportedPlugins(), extra_})));
        return;
    }
    if (extra_.claims(method)) {
        handleExtra(method, request.params, reply);
        return;
    }
    auto dot = method.find('.');
    if (dot == std::string::npos) {
        reply.error(RpcCode::methodNotFound, "Method not found: " + method);
        return;
    }
    std::string jsName = method.substr(0, dot);
    std::string name = method.substr(dot + 1);
    if (name == kAddListenerMethod || name == kRemoveAllListenersMethod) {
        handleListeners(jsName, name, request.params, reply, batch);
        return;
    }
    dispatchToPlugin(method, std::move(request.params), reply);
}

void JsonRpcServer::handleListeners(const std::string& jsName, const std::string& name, const BridgeObject& params,
                                    const RpcReply& reply, BatchAnswers* batch) {
    if (name == kRemoveAllListenersMethod) {
        runtime_.events().removeAllListeners(jsName);
        reply(BridgeValue(BridgeObject{}));
        return;
    }
    auto* event = findValue(params, "eventName");
    if (!event || !event->isString()) {
        reply.error(RpcCode::rejected, "Must provide an eventName", BridgeObject{});
        return;
    }
    // Answer first, so the listener's held events follow its answer; in a
    // batch, the answer is in the array: they follow that.
    if (batch) batch->holdEventsOf({jsName, *event->getString()});
    reply(BridgeValue(BridgeObject{}));
    runtime_.events().addListener(jsName, *event->getString());
}

void JsonRpcServer::handleExtra(const std::string& method, const BridgeObject& params, const RpcReply& reply) {
    auto found = extra_.methods.find(method);
    if (found == extra_.methods.end()) {
        reply.error(RpcCode::methodNotFound, "Method not found: " + method);
        return;
    }
    // Every request read before this one has been taken up by its plugin
    // first (a watch is listening, say). Held back here, never on the main
    // queue: a plugin method may be waiting on the main queue meanwhile.
    runtime_.waitForCallThreads();
    // The device acts on the main thread, after what those methods posted
    // there; the answer follows what it did.
    MainQueue::shared().sync([&] {
        try {
            reply(BridgeValue(found->second(params)));
        } catch (const std::exception& error) {
            reply.error(RpcCode::rejected, errorMessage(error), BridgeObject{});
        }
    });
}

void JsonRpcServer::dispatchToPlugin(const std::string& method, BridgeObject params, const RpcReply& reply) {
    auto dot = method.find('.');
    std::string jsName = method.substr(0, dot);
    // A notification's call has no id (nothing can name it later).
    std::string callId = reply.id() ? JsonRpcCodec::callIdOf(*reply.id()) : std::string();
    auto route = std::make_shared<CallRoute>(reply, output_);
    auto call = std::make_shared<BridgeCall>(std::move(callId), method.substr(dot + 1), std::move(params), route);
    // Tracked before it is queued: the plugin may answer at once.
    if (reply.id()) route->track(*openCalls_, call);
    switch (runtime_.dispatch(jsName, call)) {
    case BridgeRuntime::DispatchResult::queued: break;
    case BridgeRuntime::DispatchResult::unknownPlugin: route->refuse(RpcCode::methodNotFound, "Plugin not found: " + jsName); break;
    case BridgeRuntime::DispatchResult::unknownMethod: route->refuse(RpcCode::methodNotFound, "Method not found: " + method); break;
    }
}
