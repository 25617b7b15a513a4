/*
 * Turns one JSON-RPC 2.0 text into entries and turns answers back into text. decode parses once,
 * refuses text nested past the shared limit, then checks a lone object or each element of a batch
 * through decodeEntry. Each entry comes out as either a request or a ready error response. Request
 * ids are held as their JSON text and parsed back by idJson whenever a message is written, so
 * string and number ids stay distinct.
 */
#include "platform/bridge/JsonRpcCodec.h"

#include <nlohmann/json.hpp>

#include "platform/bridge/BridgeJson.h"
#include "platform/values/JsonNesting.h"

namespace {

using nlohmann::json;

// Fractional numbers count as numbers here too; booleans, arrays and objects are refused.
bool isValidId(const json& id) { return id.is_string() || id.is_number() || id.is_null(); }

RpcIncoming single(RpcEntry entry) { return {false, {std::move(entry)}}; }

RpcEntry invalid(RpcId id, const std::string& reason) {
    return errorResponse(std::move(id), RpcCode::invalidRequest, "Invalid Request: " + reason);
}

RpcEntry decodeEntry(const json& entry) {
    // Checks run in the order object, id, version, method, params, so an error found after a valid
    // id can still echo that id.
    if (!entry.is_object()) return invalid(RpcId::null(), "not an object");
    std::optional<RpcId> id;
    if (auto it = entry.find("id"); it != entry.end()) {
        if (!isValidId(*it)) return invalid(RpcId::null(), "\"id\" must be a string, a number or null");
        // The id keeps its JSON spelling: 7 becomes the text 7, and the string "a" becomes the
        // text "a" with its quotes.
        id = RpcId{it->dump()};
    }
    const RpcId answerId = id.value_or(RpcId::null());
    auto version = entry.find("jsonrpc");
    if (version == entry.end() || !version->is_string() || version->get_ref<const std::string&>() != "2.0")
        return invalid(answerId, "\"jsonrpc\" must be \"2.0\"");
    auto method = entry.find("method");
    if (method == entry.end() || !method->is_string()) return invalid(answerId, "\"method\" must be a string");

    // The id stays unset when the entry had none.
    RpcRequest request{id, method->get<std::string>(), {}, false};
    if (auto params = entry.find("params"); params != entry.end()) {
        // Array params are not converted, only flagged as positional, so request.params stays
        // empty for them.
        if (params->is_object()) request.params = std::move(*fromJson(*params).getObject());
        else if (params->is_array()) request.positionalParams = true;
        else return invalid(answerId, "\"params\" must be an object or an array");
    }
    return request;
}

json idJson(const RpcId& id) { return json::parse(id.text, nullptr, false); }

void addOutcome(json& message, const RpcOutcome& outcome) {
    if (const auto* error = std::get_if<RpcError>(&outcome)) {
        json object{{"code", error->code}, {"message", error->message}};
        if (error->data) object["data"] = toJson(*error->data);
        message["error"] = std::move(object);
    } else {
        message["result"] = toJson(std::get<BridgeValue>(outcome));
    }
}

json responseJson(const RpcResponse& response) {
    json message{{"jsonrpc", "2.0"}, {"id", idJson(response.id)}};
    addOutcome(message, response.outcome);
    return message;
}

std::string text(const json& message) {
    // Invalid UTF-8 from a plugin is replaced rather than ending the program.
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

namespace JsonRpcCodec {

RpcIncoming decode(std::string_view text) {
    auto message = json::parse(text, nullptr, false);
    if (message.is_discarded())
        return single(errorResponse(RpcId::null(), RpcCode::parseError, "Parse error"));
    // The conversions to bridge values recurse: past the limit they would run out of stack.
    if (jsonNestsDeeperThan(text)) {
        // Only a top-level object yields an id; a batch nested too deeply is answered with a null
        // id.
        RpcId id = RpcId::null();
        if (auto it = message.find("id"); message.is_object() && it != message.end() && isValidId(*it))
            id = RpcId{it->dump()};
        return single(invalid(id, "nested too deeply"));
    }
    if (!message.is_array()) return single(decodeEntry(message));
    // An empty array is answered as one error, not as a batch.
    if (message.empty()) return single(invalid(RpcId::null(), "empty batch"));
    RpcIncoming batch{true, {}};
    batch.entries.reserve(message.size());
    // A bad element becomes an error entry in its own slot; the other elements still decode.
    for (const auto& entry : message) batch.entries.push_back(decodeEntry(entry));
    return batch;
}

std::string callIdOf(const RpcId& id) {
    auto value = idJson(id);
    // A string id gives its bare text (the stored text "abc" with quotes gives abc); other ids
    // give their JSON text unchanged, such as 7 or null.
    return value.is_string() ? value.get<std::string>() : id.text;
}

std::string encode(const RpcResponse& response) { return text(responseJson(response)); }

std::string encode(const std::vector<RpcResponse>& responses) {
    json array = json::array();
    for (const auto& response : responses) array.push_back(responseJson(response));
    return text(array);
}

std::string encodeCallback(const RpcId& id, const RpcOutcome& outcome) {
    // The callback is a notification, so the call's id travels inside params next to the result or
    // error.
    json params{{"id", idJson(id)}};
    addOutcome(params, outcome);
    return text({{"jsonrpc", "2.0"}, {"method", rpcNotificationMethod(RpcNotification::callback)}, {"params", params}});
}

std::string encodeNotification(RpcNotification kind, const BridgeObject& params) {
    return text({{"jsonrpc", "2.0"}, {"method", rpcNotificationMethod(kind)}, {"params", toJson(BridgeValue(params))}});
}

}  // namespace JsonRpcCodec
