#pragma once
// The web application's side of the bridge over a pair of streams:
// newline-delimited JSON-RPC 2.0. Requests name "<jsName>.<method>" (or a
// "sim/..." method); answers, repeat answers ("callback"), plugin events
// ("event"), window events ("windowEvent") and page scripts
// ("evaluateScript") go out one line each, whole, in the order they happen.

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/bridge/BridgeCall.h"
#include "platform/bridge/SimulatorMethods.h"
#include "platform/bridge/WebChannel.h"

class BridgeRuntime;

class JsonRpcOutput final : public WebChannel, public BridgeCallSink {
public:
    explicit JsonRpcOutput(std::FILE* out) : out_(out) {}

    void sendEvent(const std::string& jsName, const std::string& event, const BridgeObject& data) override;
    void sendWindowEvent(const std::string& event, const std::optional<std::string>& data) override;
    void evaluateScript(const std::string& script) override;
    void deliver(const BridgeCall& call, const BridgeCallAnswer& answer) override;

    void sendResult(const nlohmann::json& id, const nlohmann::json& result);
    void sendError(const nlohmann::json& id, int code, const std::string& message,
                   const std::optional<nlohmann::json>& data = std::nullopt);

private:
    void write(const nlohmann::json& message);

    std::FILE* out_;
    std::mutex mutex_;  // keeps lines whole and ordered
};

// JSON-RPC error codes of the transport.
namespace RpcCode {
inline constexpr int parseError = -32700;
inline constexpr int invalidRequest = -32600;
inline constexpr int methodNotFound = -32601;
inline constexpr int invalidParams = -32602;
inline constexpr int internalError = -32603;
inline constexpr int rejected = -32000;
inline constexpr int unimplemented = -32001;
}  // namespace RpcCode

class JsonRpcServer {
public:
    JsonRpcServer(BridgeRuntime& runtime, std::shared_ptr<JsonRpcOutput> output, SimulatorContext context);

    // Handles one input line (parsing, dispatch, immediate answers).
    void handleLine(const std::string& line);
    // Reads lines until end of input.
    void serve(std::FILE* in);

private:
    void handleRequest(const nlohmann::json& request);
    void handleSimulator(const nlohmann::json& id, const std::string& method, const BridgeObject& params);

    BridgeRuntime& runtime_;
    std::shared_ptr<JsonRpcOutput> output_;
    SimulatorContext context_;
    SimulatorMethods simulator_;
};
