#include "platform/bridge/JsonRpcTransport.h"

#include "platform/bridge/BridgeJson.h"
#include "platform/bridge/BridgeRuntime.h"
#include "platform/foundation/MainQueue.h"

namespace {

nlohmann::json notification(const std::string& method, nlohmann::json params) {
    return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

nlohmann::json errorObject(int code, const std::string& message, const std::optional<nlohmann::json>& data) {
    nlohmann::json error{{"code", code}, {"message", message}};
    if (data) error["data"] = *data;
    return error;
}

nlohmann::json answerError(const BridgeCallAnswer& answer) {
    if (answer.kind == BridgeCallAnswer::Kind::unimplemented)
        return errorObject(RpcCode::unimplemented, answer.message, nlohmann::json::object());
    nlohmann::json data = nlohmann::json::object();
    if (answer.code) data["code"] = *answer.code;
    if (answer.data) data["data"] = toJson(BridgeValue(*answer.data));
    return errorObject(RpcCode::rejected, answer.message, data);
}

nlohmann::json answerResult(const BridgeCallAnswer& answer) {
    return answer.data ? toJson(BridgeValue(*answer.data)) : nlohmann::json::object();
}

}  // namespace

void JsonRpcOutput::write(const nlohmann::json& message) {
    // Invalid UTF-8 from a plugin is replaced rather than ending the program.
    std::string line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    line += '\n';
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
}

void JsonRpcOutput::sendEvent(const std::string& jsName, const std::string& event, const BridgeObject& data) {
    write(notification("event", {{"plugin", jsName}, {"event", event}, {"data", toJson(BridgeValue(data))}}));
}

void JsonRpcOutput::sendWindowEvent(const std::string& event, const std::optional<std::string>& data) {
    nlohmann::json params{{"event", event}};
    params["data"] = data ? nlohmann::json(*data) : nlohmann::json(nullptr);
    write(notification("windowEvent", params));
}

void JsonRpcOutput::evaluateScript(const std::string& script) {
    write(notification("evaluateScript", {{"script", script}}));
}

void JsonRpcOutput::deliver(const BridgeCall& call, const BridgeCallAnswer& answer) {
    auto id = nlohmann::json::parse(call.callId(), nullptr, false);
    bool failed = answer.kind != BridgeCallAnswer::Kind::resolved;
    if (!answer.final) {
        nlohmann::json params{{"id", id}};
        if (failed) params["error"] = answerError(answer);
        else params["result"] = answerResult(answer);
        write(notification("callback", params));
        return;
    }
    if (failed) write({{"jsonrpc", "2.0"}, {"id", id}, {"error", answerError(answer)}});
    else sendResult(id, answerResult(answer));
}

void JsonRpcOutput::sendResult(const nlohmann::json& id, const nlohmann::json& result) {
    write({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

void JsonRpcOutput::sendError(const nlohmann::json& id, int code, const std::string& message,
                              const std::optional<nlohmann::json>& data) {
    write({{"jsonrpc", "2.0"}, {"id", id}, {"error", errorObject(code, message, data)}});
}

JsonRpcServer::JsonRpcServer(BridgeRuntime& runtime, std::shared_ptr<JsonRpcOutput> output, SimulatorContext context)
    : runtime_(runtime), output_(std::move(output)), context_(std::move(context)) {
    registerSimulatorMethods(simulator_);
}

void JsonRpcServer::serve(std::FILE* in) {
    std::string line;
    char buffer[65536];
    while (std::fgets(buffer, sizeof buffer, in)) {
        line += buffer;
        if (line.empty() || line.back() != '\n') continue;
        line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) handleLine(line);
        line.clear();
    }
    if (!line.empty()) handleLine(line);
}

void JsonRpcServer::handleLine(const std::string& line) {
    auto request = nlohmann::json::parse(line, nullptr, false);
    if (request.is_discarded()) {
        output_->sendError(nullptr, RpcCode::parseError, "Parse error");
        return;
    }
    handleRequest(request);
}

void JsonRpcServer::handleRequest(const nlohmann::json& request) {
    nlohmann::json id = request.is_object() && request.contains("id") ? request["id"] : nlohmann::json(nullptr);
    if (!request.is_object() || !request.contains("method") || !request["method"].is_string() ||
        !(id.is_number_integer() || id.is_string() || id.is_null())) {
        output_->sendError(id.is_number_integer() || id.is_string() ? id : nlohmann::json(nullptr),
                           RpcCode::invalidRequest, "Invalid Request");
        return;
    }
    const std::string method = request["method"];
    BridgeObject params;
    if (request.contains("params")) {
        if (!request["params"].is_object()) {
            output_->sendError(id, RpcCode::invalidRequest, "Invalid params");
            return;
        }
        params = *fromJson(request["params"]).getObject();
    }
    if (method.rfind("sim/", 0) == 0) {
        handleSimulator(id, method, params);
        return;
    }
    auto dot = method.find('.');
    if (dot == std::string::npos) {
        output_->sendError(id, RpcCode::methodNotFound, "Method not found: " + method);
        return;
    }
    std::string jsName = method.substr(0, dot);
    std::string name = method.substr(dot + 1);
    if (name == "addListener" || name == "removeAllListeners") {
        if (name == "addListener") {
            auto* event = findValue(params, "eventName");
            if (!event || !event->isString()) {
                output_->sendError(id, RpcCode::rejected, "Must provide an eventName", nlohmann::json::object());
                return;
            }
            // Answer first, so the listener's held events follow its answer.
            output_->sendResult(id, nlohmann::json::object());
            runtime_.events().addListener(jsName, *event->getString());
        } else {
            runtime_.events().removeAllListeners(jsName);
            output_->sendResult(id, nlohmann::json::object());
        }
        return;
    }
    auto call = std::make_shared<BridgeCall>(id.dump(), name, std::move(params), output_);
    switch (runtime_.dispatch(jsName, call)) {
    case BridgeRuntime::DispatchResult::queued: break;
    case BridgeRuntime::DispatchResult::unknownPlugin:
        output_->sendError(id, RpcCode::methodNotFound, "Plugin not found: " + jsName);
        break;
    case BridgeRuntime::DispatchResult::unknownMethod:
        output_->sendError(id, RpcCode::methodNotFound, "Method not found: " + method);
        break;
    }
}

void JsonRpcServer::handleSimulator(const nlohmann::json& id, const std::string& method, const BridgeObject& params) {
    const SimulatorMethods::Method* simulate = simulator_.find(method);
    if (!simulate) {
        output_->sendError(id, RpcCode::methodNotFound, "Method not found: " + method);
        return;
    }
    // The device acts on the main thread; the answer follows what it did.
    MainQueue::shared().sync([&] {
        try {
            output_->sendResult(id, toJson(BridgeValue((*simulate)(params, context_))));
        } catch (const std::exception& error) {
            output_->sendError(id, RpcCode::rejected, error.what(), nlohmann::json::object());
        }
    });
}
