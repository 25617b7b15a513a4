#pragma once
// The web application's side of the bridge over a pair of streams: JSON-RPC
// 2.0 in either framing (JsonRpcFraming.h). Requests name "<jsName>.<method>",
// an extra method (JsonRpcExtraMethods.h: "sim/...") or "rpc.discover"; a request without an id is a
// notification (run, never answered); a batch is answered with one array.
// Answers, repeat answers ("callback"), plugin events ("event"), window
// events ("windowEvent") and page scripts ("evaluateScript") go out whole, in
// the order they happen, except that the events an addListener inside a batch
// lets out (and later events of that name) wait for the batch's array.
//
// An extra method's request is held back on the reading thread until every plugin
// method of the requests read before it has returned, then run on the main
// queue before anything further is read: it follows what came before it and
// precedes what comes after, and the main queue is never blocked waiting.
//
// The JSON text itself is JsonRpcCodec's: this file frames, batches and
// dispatches messages (JsonRpcMessage.h) and never looks inside the text.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bridge/BridgeCall.h"
#include "platform/transport/JsonRpcExtraMethods.h"
#include "platform/transport/JsonRpcFraming.h"
#include "platform/transport/JsonRpcMessage.h"
#include "platform/transport/JsonRpcOpenCalls.h"
#include "platform/bridge/WebChannel.h"

class BatchAnswers;
class BridgeRuntime;
class ReadingStop;

class JsonRpcOutput final : public WebChannel {
public:
    explicit JsonRpcOutput(std::FILE* out) : out_(out) {}

    // Called once, on the writing thread and inside this output (it must not
    // write here), when a write fails: the reader went away (EPIPE). From
    // then on everything written is dropped.
    void whenClosed(std::function<void()> handler);
    bool isClosed() const;
    // Why the output closed (the system's error text); empty while open.
    std::string closedReason() const;

    // Fixes the framing of everything written (the first call wins). Messages
    // written before wait and go out then, so a client never sees a framing
    // it did not speak.
    void useFraming(Framing framing);

    // A plugin's event, by its plugin's jsName and its name.
    using EventName = std::pair<std::string, std::string>;

    // Holds back every event of that name, in order, until `releaseEvents`
    // names it as often as it was held (a batch's addListener: the events
    // it lets out follow the batch's array).
    void holdEvents(const EventName& name);
    // Writes `message` when given, then the events held back whose names are no longer held.
    void releaseEvents(const std::vector<EventName>& names, std::optional<std::string> message);

    void sendEvent(const std::string& jsName, const std::string& event, const BridgeObject& data) override;
    void sendWindowEvent(const std::string& event, const std::optional<std::string>& data) override;
    void evaluateScript(const std::string& script) override;

    void send(const RpcResponse& response);
    void sendCallback(const RpcId& id, const BridgeCallAnswer& answer);
    // A message already written as text (an answer, a batch's array).
    void write(std::string message);

private:
    // Out now, or held until the framing is known.
    void emit(std::string message);
    void put(const std::string& message);

    std::FILE* out_;
    mutable std::mutex mutex_;  // guards every field below; keeps messages whole and ordered
    std::optional<Framing> framing_;
    std::vector<std::string> held_;
    std::map<EventName, std::size_t> eventHolds_;
    std::vector<std::pair<EventName, std::string>> heldEvents_;  // in the order sent
    std::function<void()> whenClosed_;
    std::string closedReason_;  // empty while open
};

// Where one request's final answer goes: out on its own, into its batch's
// array, or nowhere (a notification). The answer is written to text where it
// is given, from the values as they stand. Copies share the destination.
class RpcReply {
public:
    using Send = std::function<void(std::string answerText)>;

    static RpcReply none() { return RpcReply(); }
    RpcReply(RpcId id, Send send) : id_(std::move(id)), send_(std::move(send)) {}

    const std::optional<RpcId>& id() const { return id_; }
    void operator()(const RpcOutcome& outcome) const;
    void operator()(const BridgeCallAnswer& answer) const;
    void error(int code, std::string message, std::optional<BridgeValue> data = std::nullopt) const;

private:
    RpcReply() = default;

    std::optional<RpcId> id_;
    Send send_;
};

class JsonRpcServer {
public:
    // Names the program in rpc.discover's document.
    struct Identity {
        std::string name;
        std::string version;
    };

    JsonRpcServer(BridgeRuntime& runtime, std::shared_ptr<JsonRpcOutput> output, JsonRpcExtraMethods extraMethods,
                  Identity identity);

    // The rejection that ends a call no input can answer any more.
    static constexpr const char* kInputEndedMessage = "Input ended before the call was answered";

    // Handles one framed message (parsing, dispatch, the answers that need no plugin).
    void handleMessage(std::string_view text);
    // Reads `fd` until end of input, in the framing its first bytes speak, or
    // until the output closes.
    void serve(int fd);
    // Ends every plugin call that has not given its final answer with
    // kInputEndedMessage (a call kept open: as its final answer); returns how
    // many. For the end of input, once nothing else is in progress.
    std::size_t endOpenCalls();

private:
    // `batch`: the batch whose array the entry's answer goes into, if any.
    void handleEntry(RpcEntry entry, const RpcReply& reply, BatchAnswers* batch);
    void handleRequest(RpcRequest request, const RpcReply& reply, BatchAnswers* batch);
    void handleListeners(const std::string& jsName, const std::string& name, const BridgeObject& params,
                         const RpcReply& reply, BatchAnswers* batch);
    void handleExtra(const std::string& method, const BridgeObject& params, const RpcReply& reply);
    void dispatchToPlugin(const std::string& method, BridgeObject params, const RpcReply& reply);

    BridgeRuntime& runtime_;
    std::shared_ptr<JsonRpcOutput> output_;
    JsonRpcExtraMethods extra_;
    Identity identity_;
    std::shared_ptr<JsonRpcOpenCalls> openCalls_ = std::make_shared<JsonRpcOpenCalls>();
    std::shared_ptr<ReadingStop> readingStop_;  // shared with the output's close handler
};
