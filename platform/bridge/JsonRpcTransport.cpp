/*
 * Serves newline-delimited JSON-RPC requests read from a FILE and writes each outgoing message as
 * one line. serve splits the input into lines, and handleLine parses each one and bounds its
 * nesting. handleRequest then checks the request and routes it to the simulator table, to listener
 * registration, or to BridgeRuntime as a BridgeCall that carries the shared JsonRpcOutput. Plugin
 * answers come back through deliver, which writes a "callback" notification for an answer that is
 * not final and a plain response for the final one. JsonRpcOutput's mutex keeps lines from
 * different threads whole.
 */
#include "platform/bridge/JsonRpcTransport.h"

#include "platform/bridge/BridgeJson.h"
#include "platform/bridge/BridgeRuntime.h"
#include "platform/foundation/MainQueue.h"

namespace {

// A longer line is answered as unparsable without being kept: its parsed
// form would take many times its size.
constexpr std::size_t kLongestLine = std::size_t{64} << 20;
// Deeper requests are refused; no call needs more than a few levels.
constexpr int kDeepestNesting = 512;

// Whether the containers of valid JSON text nest deeper than `limit` (a linear
// scan; the parser's callback form is quadratic on long arrays of objects).
bool nestsDeeperThan(const std::string& text, int limit) {
    // Brackets count only outside strings, and a backslash makes the next string byte inert, so in
    // ["[[["] the depth only reaches 1.
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Returns at the first bracket past the limit: with 512, the 513th open level answers
            // true.
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

nlohmann::json notification(const std::string& method, nlohmann::json params) {
    return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

nlohmann::json errorObject(int code, const std::string& message, const std::optional<nlohmann::json>& data) {
    nlohmann::json error{{"code", code}, {"message", message}};
    // Data is left out only when absent; an empty object is still written.
    if (data) error["data"] = *data;
    return error;
}

nlohmann::json answerError(const BridgeCallAnswer& answer) {
    // Unimplemented answers carry empty data; rejections carry the plugin's code and data when
    // they are set.
    if (answer.kind == BridgeCallAnswer::Kind::unimplemented)
        return errorObject(RpcCode::unimplemented, answer.message, nlohmann::json::object());
    nlohmann::json data = nlohmann::json::object();
    if (answer.code) data["code"] = *answer.code;
    if (answer.data) data["data"] = toJson(BridgeValue(*answer.data));
    return errorObject(RpcCode::rejected, answer.message, data);
}

nlohmann::json answerResult(const BridgeCallAnswer& answer) {
    // A resolved answer without data is answered with an empty object, never null.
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
    // callId is the request id's JSON text (id.dump() in handleRequest), so parsing it restores a
    // number or string id.
    auto id = nlohmann::json::parse(call.callId(), nullptr, false);
    bool failed = answer.kind != BridgeCallAnswer::Kind::resolved;
    // Anything but resolved counts as failed; a non-final answer goes out as a callback
    // notification, and the final one is written as the ordinary response.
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
    // The simulator table is filled once here and only looked up afterwards.
    registerSimulatorMethods(simulator_);
}

void JsonRpcServer::serve(std::FILE* in) {
    // Byte by byte (stdio buffers the reads): a NUL byte inside a line must not
    // hide its line end, and a line past the longest allowed is not kept.
    std::string line;
    bool overlong = false;
    auto endLine = [&] {
        // Drops a trailing carriage return so CRLF input is read like plain newlines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (overlong) {
            // A line that was too long is answered with a null id, since its text was never kept.
            output_->sendError(nullptr, RpcCode::parseError, "Parse error: line too long");
        } else if (!line.empty()) {
            try {
                handleLine(line);
            } catch (const std::exception&) {
                // Out of memory on a large request, say: that request fails, serving goes on.
                output_->sendError(nullptr, RpcCode::internalError, "Internal error");
            }
        }
        line.clear();
        overlong = false;
    };
    // One lock for the whole read lets getc_unlocked skip locking for each byte.
    flockfile(in);
    for (int c; (c = getc_unlocked(in)) != EOF;) {
        if (c == '\n') {
            endLine();
        } else if (!overlong && line.size() == kLongestLine) {
            overlong = true;
            std::string().swap(line);
        } else if (!overlong) {
            line.push_back(static_cast<char>(c));
        }
    }
    funlockfile(in);
    // Input ending without a newline still has its last line handled.
    if (overlong || !line.empty()) endLine();
}

void JsonRpcServer::handleLine(const std::string& line) {
    auto request = nlohmann::json::parse(line, nullptr, false);
    if (request.is_discarded()) {
        output_->sendError(nullptr, RpcCode::parseError, "Parse error");
        return;
    }
    // The conversions to bridge values recurse: past the limit they would run out of stack.
    if (nestsDeeperThan(line, kDeepestNesting)) {
        // Parsing comes first because the nesting scan assumes valid JSON; the id is echoed only
        // when it is an integer or a string.
        nlohmann::json id = request.is_object() ? request.value("id", nlohmann::json()) : nlohmann::json();
        output_->sendError(id.is_number_integer() || id.is_string() ? id : nlohmann::json(nullptr),
                           RpcCode::invalidRequest, "Invalid Request: nested too deeply");
        return;
    }
    handleRequest(request);
}

void JsonRpcServer::handleRequest(const nlohmann::json& request) {
    nlohmann::json id = request.is_object() && request.contains("id") ? request["id"] : nlohmann::json(nullptr);
    // A fractional id such as 1.5 fails this check and is answered with a null id.
    if (!request.is_object() || !request.contains("method") || !request["method"].is_string() ||
        !(id.is_number_integer() || id.is_string() || id.is_null())) {
        output_->sendError(id.is_number_integer() || id.is_string() ? id : nlohmann::json(nullptr),
                           RpcCode::invalidRequest, "Invalid Request");
        return;
    }
    const std::string method = request["method"];
    BridgeObject params;
    if (request.contains("params")) {
        // Array params are refused here with invalidParams.
        if (!request["params"].is_object()) {
            output_->sendError(id, RpcCode::invalidParams, "Invalid params");
            return;
        }
        params = std::move(*fromJson(request["params"]).getObject());
    }
    // The sim/ prefix is tested before the dot split, so a simulator method name may itself
    // contain dots.
    if (method.rfind("sim/", 0) == 0) {
        handleSimulator(id, method, params);
        return;
    }
    // Splits at the first dot: "a.b.c" gives plugin "a" and method "b.c".
    auto dot = method.find('.');
    if (dot == std::string::npos) {
        output_->sendError(id, RpcCode::methodNotFound, "Method not found: " + method);
        return;
    }
    std::string jsName = method.substr(0, dot);
    std::string name = method.substr(dot + 1);
    // Listener methods are answered here and never reach the plugin.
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
            // Removal runs before the answer is written.
            runtime_.events().removeAllListeners(jsName);
            output_->sendResult(id, nlohmann::json::object());
        }
        return;
    }
    // The call carries the id as JSON text, the form deliver parses back, together with the
    // output.
    auto call = std::make_shared<BridgeCall>(id.dump(), name, std::move(params), output_);
    switch (runtime_.dispatch(jsName, call)) {
    // Nothing is written here for a queued call.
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
