#pragma once
// The web application's side of the bridge over a pair of streams: JSON-RPC
// 2.0 in either framing (JsonRpcFraming.h). Requests name "<jsName>.<method>",
// a "sim/..." method or "rpc.discover"; a request without an id is a
// notification (run, never answered); a batch is answered with one array.
// Answers, repeat answers ("callback"), plugin events ("event"), window
// events ("windowEvent") and page scripts ("evaluateScript") go out whole, in
// the order they happen.
//
// The JSON text itself is JsonRpcCodec's: this file frames, batches and
// dispatches messages (JsonRpcMessage.h) and never looks inside the text.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bridge/BridgeCall.h"
#include "platform/bridge/JsonRpcFraming.h"
#include "platform/bridge/JsonRpcMessage.h"
#include "platform/bridge/SimulatorMethods.h"
#include "platform/bridge/WebChannel.h"

class BridgeRuntime;

class JsonRpcOutput final : public WebChannel {
public:
    explicit JsonRpcOutput(std::FILE* out) : out_(out) {}

    // Fixes the framing of everything written (the first call wins). Messages
    // written before wait and go out then, so a client never sees a framing
    // it did not speak.
    void useFraming(Framing framing);

    void sendEvent(const std::string& jsName, const std::string& event, const BridgeObject& data) override;
    void sendWindowEvent(const std::string& event, const std::optional<std::string>& data) override;
    void evaluateScript(const std::string& script) override;

    void send(const RpcResponse& response);
    void sendCallback(const RpcId& id, const BridgeCallAnswer& answer);
    // A message already written as text (an answer, a batch's array).
    void write(std::string message);

private:
    void put(const std::string& message);

    std::FILE* out_;
    std::mutex mutex_;  // guards framing_ and held_; keeps messages whole and ordered
    std::optional<Framing> framing_;
    std::vector<std::string> held_;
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

    JsonRpcServer(BridgeRuntime& runtime, std::shared_ptr<JsonRpcOutput> output, SimulatorContext context,
                  Identity identity);

    // Handles one framed message (parsing, dispatch, the answers that need no plugin).
    void handleMessage(std::string_view text);
    // Reads `fd` until end of input, in the framing its first bytes speak.
    void serve(int fd);

private:
    void handleEntry(RpcEntry entry, const RpcReply& reply);
    void handleRequest(RpcRequest request, const RpcReply& reply);
    void handleListeners(const std::string& jsName, const std::string& name, const BridgeObject& params,
                         const RpcReply& reply);
    void handleSimulator(const std::string& method, const BridgeObject& params, const RpcReply& reply);
    void dispatchToPlugin(const std::string& method, BridgeObject params, const RpcReply& reply);

    BridgeRuntime& runtime_;
    std::shared_ptr<JsonRpcOutput> output_;
    SimulatorContext context_;
    Identity identity_;
    SimulatorMethods simulator_;
};
