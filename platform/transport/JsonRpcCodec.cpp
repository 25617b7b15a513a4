#include "platform/transport/JsonRpcCodec.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "platform/transport/JsonRpcRequestReader.h"
#include "platform/transport/JsonRpcTextRepair.h"
#include "platform/values/BridgeJsonText.h"
#include "platform/values/JsonNesting.h"
#include "platform/values/Utf8Text.h"

namespace {


// One entry (moved in: a braced list would copy it, params and all).
RpcIncoming single(RpcEntry entry) {
    RpcIncoming incoming;
    incoming.entries.push_back(std::move(entry));
    return incoming;
}

RpcEntry invalid(RpcId id, const std::string& reason) {
    return errorResponse(std::move(id), RpcCode::invalidRequest, "Invalid Request: " + reason);
}

RpcEntry decodeEntry(BridgeValue entry, const RequestReader::EntryId& entryId) {
    auto* object = entry.getObject();
    if (!object) return invalid(RpcId::null(), "not an object");
    if (entryId.state == RequestReader::EntryId::State::invalid)
        return invalid(RpcId::null(), "\"id\" must be a string, a number or null");
    std::optional<RpcId> id;
    if (entryId.state == RequestReader::EntryId::State::valid) id = entryId.id;
    const RpcId answerId = id.value_or(RpcId::null());
    auto version = object->find("jsonrpc");
    if (version == object->end() || !version->second.isString() || *version->second.getString() != "2.0")
        return invalid(answerId, "\"jsonrpc\" must be \"2.0\"");
    auto method = object->find("method");
    if (method == object->end() || !method->second.isString()) return invalid(answerId, "\"method\" must be a string");

    RpcRequest request{id, std::move(*method->second.getString()), {}, false};
    if (auto params = object->find("params"); params != object->end()) {
        if (auto* named = params->second.getObject()) request.params = std::move(*named);
        else if (params->second.isArray()) request.positionalParams = true;
        else return invalid(answerId, "\"params\" must be an object or an array");
    }
    return request;
}

// The message read from `text` (the repaired text when `repaired` is given);
// nothing when the library refuses it.
std::optional<RpcIncoming> decodeText(std::string_view text, const LongStringLimits& limits,
                                      const RepairedJsonText* repaired) {
    LongStringLiterals longStrings(text, limits);
    if (!longStrings.valid()) return std::nullopt;
    RequestReader reader(kDeepestJsonNesting, longStrings.empty() ? nullptr : &longStrings, repaired);
    const bool parsed = longStrings.empty() ? nlohmann::json::sax_parse(text.begin(), text.end(), &reader)
                                            : nlohmann::json::sax_parse(longStrings.begin(), longStrings.end(), &reader);
    if (!parsed) return std::nullopt;
    const auto tooDeep = [](const RequestReader::EntryId& entry) {
        return invalid(entry.state == RequestReader::EntryId::State::valid ? entry.id : RpcId::null(),
                       "nested too deeply");
    };
    if (!reader.isBatch() && reader.entryId(0).nestedTooDeeply) return single(tooDeep(reader.entryId(0)));
    BridgeValue message = reader.takeValue();
    auto* entries = message.getArray();
    if (!entries) return single(decodeEntry(std::move(message), reader.entryId(0)));
    if (entries->empty()) return single(invalid(RpcId::null(), "empty batch"));
    RpcIncoming batch{true, {}};
    batch.entries.reserve(entries->size());
    for (std::size_t at = 0; at < entries->size(); ++at) {
        const auto& entry = reader.entryId(at);
        batch.entries.push_back(entry.nestedTooDeeply ? tooDeep(entry)
                                                      : decodeEntry(std::move((*entries)[at]), entry));
    }
    return batch;
}

// The error object of an answer: {"code","data" (when given),"message"}, keys in order.
void appendError(std::string& out, const RpcError& error) {
    out += "{\"code\":";
    appendJsonNumber(out, static_cast<std::int64_t>(error.code));
    if (error.data) {
        out += ",\"data\":";
        appendJson(out, *error.data);
    }
    out += ",\"message\":";
    appendJsonString(out, error.message);
    out += '}';
}

bool isError(const RpcOutcome& outcome) { return std::holds_alternative<RpcError>(outcome); }
bool isError(const BridgeCallAnswer& answer) { return answer.kind != BridgeCallAnswer::Kind::resolved; }

// The outcome's member: "error":{...} or "result":....
void appendOutcome(std::string& out, const RpcOutcome& outcome) {
    if (const auto* error = std::get_if<RpcError>(&outcome)) {
        out += "\"error\":";
        appendError(out, *error);
    } else {
        out += "\"result\":";
        appendJson(out, std::get<BridgeValue>(outcome));
    }
}

// A bridge call's answer, written without a copy: resolve's data or {}; an
// unimplemented method -32001 with data {}; a rejection -32000 with data
// {"code","data","error"} as far as the plugin gave them, "error" being the
// system error's text that the rejection carries.
void appendOutcome(std::string& out, const BridgeCallAnswer& answer) {
    if (answer.kind == BridgeCallAnswer::Kind::resolved) {
        out += "\"result\":";
        if (answer.data) appendJson(out, *answer.data);
        else out += "{}";
        return;
    }
    const bool unimplemented = answer.kind == BridgeCallAnswer::Kind::unimplemented;
    out += "\"error\":{\"code\":";
    appendJsonNumber(out, static_cast<std::int64_t>(unimplemented ? RpcCode::unimplemented : RpcCode::rejected));
    out += ",\"data\":{";
    if (!unimplemented && answer.code) {
        out += "\"code\":";
        appendJsonString(out, *answer.code);
    }
    if (!unimplemented && answer.data) {
        if (answer.code) out += ',';
        out += "\"data\":";
        appendJson(out, *answer.data);
    }
    if (!unimplemented && answer.error) {
        if (answer.code || answer.data) out += ',';
        out += "\"error\":";
        appendJsonString(out, *answer.error);
    }
    out += "},\"message\":";
    appendJsonString(out, answer.message);
    out += '}';
}

// The members of an answer, keys in order: {"error":...,"id":...} or
// {"id":...,"result":...}, with "jsonrpc":"2.0" after the id in a response.
template <class Outcome>
void appendAnswer(std::string& out, const RpcId& id, const Outcome& outcome, bool withVersion) {
    out += '{';
    if (isError(outcome)) {
        appendOutcome(out, outcome);
        out += ',';
    }
    out += "\"id\":";
    out += id.text;
    if (withVersion) out += ",\"jsonrpc\":\"2.0\"";
    if (!isError(outcome)) {
        out += ',';
        appendOutcome(out, outcome);
    }
    out += '}';
}

template <class Outcome>
std::string responseText(const RpcId& id, const Outcome& outcome) {
    std::string out;
    appendAnswer(out, id, outcome, true);
    return out;
}

void appendNotificationStart(std::string& out, RpcNotification kind) {
    out += "{\"jsonrpc\":\"2.0\",\"method\":";
    appendJsonString(out, rpcNotificationMethod(kind));
    out += ",\"params\":";
}

template <class Outcome>
std::string callbackText(const RpcId& id, const Outcome& outcome) {
    std::string out;
    appendNotificationStart(out, RpcNotification::callback);
    appendAnswer(out, id, outcome, false);
    out += '}';
    return out;
}

}  // namespace

namespace JsonRpcCodec {

RpcIncoming decode(std::string_view text) { return decode(text, LongStringLimits{}); }

RpcIncoming decode(std::string_view text, const LongStringLimits& limits) {
    const auto parseError = [] { return single(errorResponse(RpcId::null(), RpcCode::parseError, "Parse error")); };
    // The library reads a NUL as the end of the text: what follows one would go unread.
    if (text.find('\0') != std::string_view::npos) return parseError();
    // The library skips a byte order mark before a text. The framing has
    // skipped the one at the very start of input; any other is a character.
    if (text.starts_with(Utf8::kByteOrderMark)) return parseError();
    std::optional<RpcIncoming> incoming = decodeText(text, limits, nullptr);
    if (incoming) return std::move(*incoming);
    // Only text the library refused is looked at again: most is never copied.
    const std::optional<RepairedJsonText> repaired = repairJsonText(text);
    if (repaired) incoming = decodeText(repaired->text, limits, &*repaired);
    return incoming ? std::move(*incoming) : parseError();
}

std::string callIdOf(const RpcId& id) {
    if (id.text.empty() || id.text.front() != '"') return id.text;
    auto value = nlohmann::json::parse(id.text, nullptr, false);
    if (value.is_string()) return value.get<std::string>();
    // An id written with a lone surrogate: the plugin sees it as its options would read it.
    if (auto repaired = repairJsonText(id.text)) value = nlohmann::json::parse(repaired->text, nullptr, false);
    return value.is_string() ? value.get<std::string>() : id.text;
}

std::string encode(const RpcResponse& response) { return responseText(response.id, response.outcome); }

std::string encode(const RpcId& id, const RpcOutcome& outcome) { return responseText(id, outcome); }

std::string encode(const RpcId& id, const BridgeCallAnswer& answer) { return responseText(id, answer); }

std::string encode(const std::vector<RpcResponse>& responses) {
    std::vector<std::string> answers;
    answers.reserve(responses.size());
    for (const auto& response : responses) answers.push_back(encode(response));
    return encodeBatch(answers);
}

std::string encodeBatch(const std::vector<std::string>& answers) {
    std::size_t size = 2 + answers.size();
    for (const auto& answer : answers) size += answer.size();
    std::string out;
    out.reserve(size);
    out += '[';
    for (std::size_t at = 0; at < answers.size(); ++at) {
        if (at > 0) out += ',';
        out += answers[at];
    }
    out += ']';
    return out;
}

std::string encodeCallback(const RpcId& id, const RpcOutcome& outcome) { return callbackText(id, outcome); }

std::string encodeCallback(const RpcId& id, const BridgeCallAnswer& answer) { return callbackText(id, answer); }

std::string encodeNotification(RpcNotification kind, const BridgeObject& params) {
    std::string out;
    appendNotificationStart(out, kind);
    appendJson(out, params);
    out += '}';
    return out;
}

}  // namespace JsonRpcCodec
