#pragma once
// JSON-RPC 2.0 messages as the transport handles them, apart from their JSON
// text: JsonRpcCodec turns text into these and these into text, so framing,
// batching and dispatch never touch the JSON encoding.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/values/BridgeValue.h"

// A request's id as the client wrote it: the JSON text of a string, a number
// or null, sent back unchanged in the answer.
struct RpcId {
    std::string text;

    static RpcId null() { return {"null"}; }
    bool operator==(const RpcId&) const = default;
};

struct RpcError {
    int code = 0;
    std::string message;
    std::optional<BridgeValue> data;
};

// What a request comes to: its result, or an error.
using RpcOutcome = std::variant<BridgeValue, RpcError>;

struct RpcResponse {
    RpcId id;
    RpcOutcome outcome;
};

// A request that passed the protocol's checks; without an id it is a
// notification (run, never answered, not even with an error).
struct RpcRequest {
    std::optional<RpcId> id;
    std::string method;
    BridgeObject params;            // by name; absent "params" counts as {}
    bool positionalParams = false;  // "params" was an array (refused: every method takes names)
};

// One incoming message: a single entry, or a batch (a JSON array). Each entry
// is a request, or the error answer that a malformed entry gets.
using RpcEntry = std::variant<RpcRequest, RpcResponse>;
struct RpcIncoming {
    bool isBatch = false;
    std::vector<RpcEntry> entries;
};

// Error codes of the transport.
namespace RpcCode {
inline constexpr int parseError = -32700;
inline constexpr int invalidRequest = -32600;
inline constexpr int methodNotFound = -32601;
inline constexpr int invalidParams = -32602;
inline constexpr int internalError = -32603;
inline constexpr int rejected = -32000;
inline constexpr int unimplemented = -32001;
}  // namespace RpcCode

inline RpcResponse errorResponse(RpcId id, int code, std::string message,
                                 std::optional<BridgeValue> data = std::nullopt) {
    return {std::move(id), RpcError{code, std::move(message), std::move(data)}};
}

// Methods the transport answers itself: the discovery document, and the two
// listener methods of every plugin ("<jsName>.addListener" {eventName},
// "<jsName>.removeAllListeners").
inline constexpr std::string_view kDiscoverMethod = "rpc.discover";
inline constexpr std::string_view kAddListenerMethod = "addListener";
inline constexpr std::string_view kRemoveAllListenersMethod = "removeAllListeners";

// The notifications the program sends. The one table: the transport writes
// them by these names and rpc.discover lists them from here.
enum class RpcNotification { callback, event, windowEvent, evaluateScript };

struct RpcNotificationInfo {
    RpcNotification kind;
    const char* method;
    const char* summary;
    std::vector<const char*> params;  // the members of its "params" object
};

const std::vector<RpcNotificationInfo>& rpcNotifications();
const char* rpcNotificationMethod(RpcNotification kind);
