// Reading requests against JSON-RPC 2.0, and writing answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/transport/JsonRpcCodec.h"
#include "platform/values/BridgeJson.h"

namespace {

using nlohmann::json;

// An entry as the tests compare it: a request, or the error answer it got.
struct Seen {
    std::string kind;  // "request", "notification" or "error"
    // A string id keeps its quotes and escapes, so the id "x" is seen with its quotes; a number id
    // keeps its digits as written.
    std::string id;    // the id's text ("" for a notification)
    std::string detail;  // the method, or the error code
};

// Equality and printing let EXPECT_EQ compare whole vectors of Seen and show a mismatching entry.
bool operator==(const Seen& a, const Seen& b) { return a.kind == b.kind && a.id == b.id && a.detail == b.detail; }
std::ostream& operator<<(std::ostream& out, const Seen& s) { return out << s.kind << " " << s.id << " " << s.detail; }

// Requests split on whether an id is present at all, so a null id still counts as a request. Any
// other entry is taken to be an error answer; std::get throws if it held a result, which fails the
// test.
std::vector<Seen> seen(const RpcIncoming& incoming) {
    std::vector<Seen> out;
    for (const auto& entry : incoming.entries) {
        if (const auto* request = std::get_if<RpcRequest>(&entry)) {
            out.push_back({request->id ? "request" : "notification", request->id ? request->id->text : "", request->method});
        } else {
            const auto& response = std::get<RpcResponse>(entry);
            out.push_back({"error", response.id.text, std::to_string(std::get<RpcError>(response.outcome).code)});
        }
    }
    return out;
}

// Each case decodes one text and checks isBatch and every entry in order. isBatch holds only where
// a case says so: an empty array, or a batch that fails to parse, is a single error and not a
// batch. The id is kept wherever it can be read, so a bad jsonrpc member or method still answers
// under id 1, while an object id answers under null. Each element of a mixed batch gets its own
// verdict in place, and a non-object element such as 1 or [] becomes a -32600 with a null id.
TEST(JsonRpcCodec, ChecksEachEntryAsTheProtocolWrites) {
    struct Case {
        std::string name;
        std::string text;
        bool batch;
        std::vector<Seen> entries;
    } cases[] = {
        {"request", R"({"jsonrpc":"2.0","id":7,"method":"App.getInfo"})", false, {{"request", "7", "App.getInfo"}}},
        {"no id: a notification", R"({"jsonrpc":"2.0","method":"App.getInfo"})", false, {{"notification", "", "App.getInfo"}}},
        {"null id: a request", R"({"jsonrpc":"2.0","id":null,"method":"m"})", false, {{"request", "null", "m"}}},
        {"text and fractional ids", R"([{"jsonrpc":"2.0","id":"a\"b","method":"m"},{"jsonrpc":"2.0","id":2.5,"method":"m"}])",
         true, {{"request", R"("a\"b")", "m"}, {"request", "2.5", "m"}}},
        {"jsonrpc 1.0", R"({"jsonrpc":"1.0","id":1,"method":"m"})", false, {{"error", "1", "-32600"}}},
        {"jsonrpc as a number", R"({"jsonrpc":2.0,"id":1,"method":"m"})", false, {{"error", "1", "-32600"}}},
        {"no jsonrpc", R"({"id":1,"method":"m"})", false, {{"error", "1", "-32600"}}},
        {"jsonrpc wrong in a notification is still answered", R"({"jsonrpc":"2","method":"m"})", false,
         {{"error", "null", "-32600"}}},
        {"method not a text", R"({"jsonrpc":"2.0","id":1,"method":1})", false, {{"error", "1", "-32600"}}},
        {"object id", R"({"jsonrpc":"2.0","id":{},"method":"m"})", false, {{"error", "null", "-32600"}}},
        {"params not structured", R"({"jsonrpc":"2.0","id":1,"method":"m","params":"x"})", false, {{"error", "1", "-32600"}}},
        {"parse error", R"({"jsonrpc":"2.0",)", false, {{"error", "null", "-32700"}}},
        {"an empty message", "", false, {{"error", "null", "-32700"}}},
        {"blanks only", " \t\r\n", false, {{"error", "null", "-32700"}}},
        // The framing skips the one at the very start of input; anywhere else it is a character.
        {"a byte order mark before the text", "\xEF\xBB\xBF" R"({"jsonrpc":"2.0","id":2,"method":"m"})", false,
         {{"error", "null", "-32700"}}},
        {"parse error in a batch", R"([{"jsonrpc":"2.0","id":1,"method":"m"},)", false, {{"error", "null", "-32700"}}},
        {"empty batch", "[]", false, {{"error", "null", "-32600"}}},
        {"a number", "1", false, {{"error", "null", "-32600"}}},
        {"mixed batch", R"([1,{"jsonrpc":"2.0","method":"n"},{"jsonrpc":"2.0","id":"x","method":"m"},[]])", true,
         {{"error", "null", "-32600"}, {"notification", "", "n"}, {"request", R"("x")", "m"}, {"error", "null", "-32600"}}},
    };
    for (const auto& c : cases) {
        auto incoming = JsonRpcCodec::decode(c.text);
        EXPECT_EQ(incoming.isBatch, c.batch) << c.name;
        EXPECT_EQ(seen(incoming), c.entries) << c.name;
    }
}

// The lambda takes the first decoded entry as a request. Leaving params out gives an empty object
// and positionalParams false. An object fills params with its nested values, nulls included. An
// array is only checked for setting positionalParams.
TEST(JsonRpcCodec, ParamsByNameByPositionOrNone) {
    auto params = [](const std::string& text) {
        return std::get<RpcRequest>(JsonRpcCodec::decode(text).entries.front());
    };
    auto omitted = params(R"({"jsonrpc":"2.0","id":1,"method":"m"})");
    EXPECT_TRUE(omitted.params.empty());
    EXPECT_FALSE(omitted.positionalParams);
    auto named = params(R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":[1,{"b":null}]}})");
    EXPECT_EQ(named.params, (BridgeObject{{"a", BridgeArray{1, BridgeObject{{"b", nullptr}}}}}));
    EXPECT_TRUE(params(R"({"jsonrpc":"2.0","id":1,"method":"m","params":[1]})").positionalParams);
}

// Params nested 600 arrays deep are refused as an invalid request, not as a parse error, and the
// answer still carries the id d.
TEST(JsonRpcCodec, DeepNestingIsRefusedWithTheRequestsId) {
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    auto incoming = JsonRpcCodec::decode(R"({"jsonrpc":"2.0","id":"d","method":"m","params":{"a":)" + deep + "}}");
    EXPECT_EQ(seen(incoming), (std::vector<Seen>{{"error", R"("d")", "-32600"}}));
    // In a batch, only the entry nested too deeply is refused, under its id; the others run.
    auto batch = JsonRpcCodec::decode(R"([{"jsonrpc":"2.0","id":1,"method":"a"},)"
                                      R"({"jsonrpc":"2.0","method":"m","params":{"a":)" + deep + R"(},"id":2},)" + deep +
                                      R"(,{"jsonrpc":"2.0","id":3,"method":"c","params":{"k":[1]}}])");
    // The second entry's id stands after its deep params and is still found. The bare deep array
    // is an entry of its own with a null id, which is why the request with id 3 sits at index 3.
    EXPECT_TRUE(batch.isBatch);
    EXPECT_EQ(seen(batch), (std::vector<Seen>{{"request", "1", "a"},
                                              {"error", "2", "-32600"},
                                              {"error", "null", "-32600"},
                                              {"request", "3", "c"}}));
    // Reading goes on after the refused entries, and the last request's params arrive intact.
    EXPECT_EQ(std::get<RpcRequest>(batch.entries[3]).params, (BridgeObject{{"k", BridgeArray{1}}}));
}

// callIdOf strips a string id's quotes and escapes, giving w"1, and returns a number id's text
// unchanged, as for 7 and 2.5.
TEST(JsonRpcCodec, PluginsSeeAStringIdAsItsText) {
    EXPECT_EQ(JsonRpcCodec::callIdOf(RpcId{R"("w\"1")"}), "w\"1");
    EXPECT_EQ(JsonRpcCodec::callIdOf(RpcId{"7"}), "7");
    EXPECT_EQ(JsonRpcCodec::callIdOf(RpcId{"2.5"}), "2.5");
}

TEST(JsonRpcCodec, WritesAnswersAndNotifications) {
    RpcResponse result{RpcId{R"("s")"}, BridgeValue(BridgeObject{{"v", BridgeArray{1, 2}}})};
    // The id "s" is written back as a JSON string, and below, the id 2.5 as a number, both from
    // their stored text.
    EXPECT_EQ(json::parse(JsonRpcCodec::encode(result)),
              (json{{"jsonrpc", "2.0"}, {"id", "s"}, {"result", {{"v", {1, 2}}}}}));
    auto error = errorResponse(RpcId{"2.5"}, -32000, "bad", BridgeValue(BridgeObject{{"code", "E1"}}));
    EXPECT_EQ(json::parse(JsonRpcCodec::encode(error)),
              (json{{"jsonrpc", "2.0"}, {"id", 2.5}, {"error", {{"code", -32000}, {"message", "bad"}, {"data", {{"code", "E1"}}}}}}));
    // An error built without data leaves the data member out entirely rather than writing null.
    EXPECT_FALSE(json::parse(JsonRpcCodec::encode(errorResponse(RpcId::null(), -32700, "Parse error")))["error"].contains("data"));
    // A vector of responses is written as one JSON array with an entry for each response.
    EXPECT_EQ(json::parse(JsonRpcCodec::encode(std::vector<RpcResponse>{result, error})).size(), 2u);

    // A callback is a notification named callback whose params hold the id beside the result.
    EXPECT_EQ(json::parse(JsonRpcCodec::encodeCallback(RpcId{"3"}, BridgeValue(BridgeObject{{"n", 1}}))),
              (json{{"jsonrpc", "2.0"}, {"method", "callback"}, {"params", {{"id", 3}, {"result", {{"n", 1}}}}}}));
    EXPECT_EQ(json::parse(JsonRpcCodec::encodeNotification(RpcNotification::evaluateScript, {{"script", "1+1"}})),
              (json{{"jsonrpc", "2.0"}, {"method", "evaluateScript"}, {"params", {{"script", "1+1"}}}}));
    // Invalid UTF-8 from a plugin is replaced, never fatal.
    EXPECT_NO_THROW(json::parse(JsonRpcCodec::encode(RpcResponse{RpcId{"1"}, BridgeValue(std::string("\xff\xfe"))})));
}

}  // namespace

namespace {

using nlohmann::json;

// Writes compact output, leaves non-ASCII as UTF-8 and replaces invalid bytes instead of throwing;
// the codec's text is compared against this byte for byte.
std::string dumped(const json& message) { return message.dump(-1, ' ', false, json::error_handler_t::replace); }

// The answer as the library's tree wrote it before the codec wrote text itself.
json outcomeJson(const RpcOutcome& outcome) {
    if (const auto* error = std::get_if<RpcError>(&outcome)) {
        json object{{"code", error->code}, {"message", error->message}};
        if (error->data) object["data"] = toJson(*error->data);
        return {{"error", object}};
    }
    return {{"result", toJson(std::get<BridgeValue>(outcome))}};
}

TEST(JsonRpcCodec, AnswersAreTheBytesTheLibraryTreeWrote) {
    // The value gathers what a writer can get wrong: quote, backslash, newline and
    // control-character escapes, non-ASCII text, invalid bytes, negative zero, 1e21, 0.1, both
    // 64-bit integer limits, null, true and an empty key.
    const BridgeValue tricky(BridgeObject{{"t", std::string("\"\\\n\x01 é \xff\xe2\x82")},
                                          {"n", BridgeArray{-0.0, 1e21, 0.1, INT64_MIN, INT64_MAX, nullptr, true}},
                                          {"", BridgeObject{}}});
    struct Case {
        const char* name;
        RpcId id;
        RpcOutcome outcome;
    } cases[] = {
        {"result", RpcId{"7"}, tricky},
        {"empty result", RpcId{R"("s\"1")"}, BridgeValue(BridgeObject{})},
        {"error with data", RpcId{"2.5"}, RpcError{-32000, "bad \xff", tricky}},
        {"error without data", RpcId::null(), RpcError{-32700, "Parse error", std::nullopt}},
    };
    for (const auto& c : cases) {
        json response = outcomeJson(c.outcome);
        // nlohmann::json keeps object keys sorted by name, so the expected text reads error, id,
        // jsonrpc for an error and id, jsonrpc, result for a result, whatever the insertion order.
        // encode has to write the same order.
        response["jsonrpc"] = "2.0";
        // The id is parsed from its stored text, so 7 goes back as a number and the escaped string
        // id as a string.
        response["id"] = json::parse(c.id.text);
        EXPECT_EQ(JsonRpcCodec::encode(RpcResponse{c.id, c.outcome}), dumped(response)) << c.name;
        // For a callback, the same outcome member sits inside params next to the id.
        json params = outcomeJson(c.outcome);
        params["id"] = json::parse(c.id.text);
        EXPECT_EQ(JsonRpcCodec::encodeCallback(c.id, c.outcome),
                  dumped({{"jsonrpc", "2.0"}, {"method", "callback"}, {"params", params}}))
            << c.name;
    }
    EXPECT_EQ(JsonRpcCodec::encodeNotification(RpcNotification::event, {{"plugin", "P"}, {"data", tricky}}),
              dumped({{"jsonrpc", "2.0"}, {"method", "event"}, {"params", {{"plugin", "P"}, {"data", toJson(tricky)}}}}));
}

TEST(JsonRpcCodec, BridgeAnswersAreWrittenAsTheirOutcome) {
    // Each answer is built from its kind, data, message, code, the system's error text and a final
    // flag. Resolved becomes a result, or an empty object when there is no data. Rejected becomes
    // -32000 with the message, plus a data object holding code, data and error only where given,
    // and empty otherwise. Unimplemented becomes -32001.
    const BridgeObject data{{"rows", BridgeArray{1, "x"}}};
    struct Case {
        const char* name;
        BridgeCallAnswer answer;
        RpcOutcome outcome;
    } cases[] = {
        {"resolved", {BridgeCallAnswer::Kind::resolved, data, {}, {}, {}, true}, BridgeValue(data)},
        {"resolved without data", {BridgeCallAnswer::Kind::resolved, {}, {}, {}, {}, true}, BridgeValue(BridgeObject{})},
        {"rejected", {BridgeCallAnswer::Kind::rejected, {}, "no", {}, {}, true}, RpcError{-32000, "no", BridgeObject{}}},
        {"rejected with code and data", {BridgeCallAnswer::Kind::rejected, data, "no", "E1", {}, true},
         RpcError{-32000, "no", BridgeObject{{"code", "E1"}, {"data", data}}}},
        {"rejected with data only", {BridgeCallAnswer::Kind::rejected, data, "no", {}, {}, true},
         RpcError{-32000, "no", BridgeObject{{"data", data}}}},
        // The system error's text goes beside the plugin's code and data, never into them.
        {"rejected with the system's error", {BridgeCallAnswer::Kind::rejected, {}, "no", {}, "Disk full", true},
         RpcError{-32000, "no", BridgeObject{{"error", "Disk full"}}}},
        {"rejected with all three", {BridgeCallAnswer::Kind::rejected, data, "no", "E1", "Disk \"full\"", true},
         RpcError{-32000, "no", BridgeObject{{"code", "E1"}, {"data", data}, {"error", "Disk \"full\""}}}},
        {"unimplemented", {BridgeCallAnswer::Kind::unimplemented, {}, "Not implemented", {}, {}, true},
         RpcError{-32001, "Not implemented", BridgeObject{}}},
    };
    const RpcId id{"12"};
    for (const auto& c : cases) {
        // Both the direct answer and its callback form are compared with the text of the same
        // outcome, so each path is checked against one expectation.
        EXPECT_EQ(JsonRpcCodec::encode(id, c.answer), JsonRpcCodec::encode(RpcResponse{id, c.outcome})) << c.name;
        EXPECT_EQ(JsonRpcCodec::encodeCallback(id, c.answer), JsonRpcCodec::encodeCallback(id, c.outcome)) << c.name;
    }
    // encodeBatch joins texts that are already encoded, inside brackets with commas and no spaces.
    EXPECT_EQ(JsonRpcCodec::encodeBatch({"1", "2"}), "[1,2]");
}

TEST(JsonRpcCodec, NumberIdsComeBackAsWritten) {
    struct Case {
        const char* id;
        const char* answered;
    } cases[] = {
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"1e2", "1e2"},
        {"-1.50", "-1.50"},
        {"7", "7"},
        {R"("\u0041")", R"("A")"},
        {"null", "null"},
    };
    for (const auto& c : cases) {
        auto incoming = JsonRpcCodec::decode(std::string(R"({"jsonrpc":"2.0","method":"m","id":)") + c.id + "}");
        const auto& request = std::get<RpcRequest>(incoming.entries.front());
        ASSERT_TRUE(request.id) << c.id;
        EXPECT_EQ(request.id->text, c.answered);
        // A leading quote marks a string id, whose call id is its unquoted text A; any other id's
        // call id equals its text.
        EXPECT_EQ(JsonRpcCodec::callIdOf(*request.id), request.id->text.front() == '"' ? "A" : c.answered);
    }
    // The last "id" counts, as the last of any repeated member.
    auto repeated = JsonRpcCodec::decode(R"([{"jsonrpc":"2.0","method":"m","id":1,"id":2.50},)"
                                         R"({"jsonrpc":"2.0","method":"m","id":1,"id":true}])");
    // As with any repeated member, the last id wins. 2.50 keeps its written form, and true makes
    // the second entry an invalid request under a null id.
    EXPECT_EQ(seen(repeated), (std::vector<Seen>{{"request", "2.50", "m"}, {"error", "null", "-32600"}}));
    // Past the nesting limit the id is still found, wherever it stands.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // The id that follows params nested past the limit is still taken, in its written form 1E+2.
    EXPECT_EQ(seen(JsonRpcCodec::decode(R"({"jsonrpc":"2.0","params":{"a":)" + deep + R"(},"id":1E+2})")),
              (std::vector<Seen>{{"error", "1E+2", "-32600"}}));
    // Text cut off inside deep params cannot be parsed, so even the id 5 written before them is
    // lost and the answer uses null.
    EXPECT_EQ(seen(JsonRpcCodec::decode(R"({"id":5,"params":)" + deep)), (std::vector<Seen>{{"error", "null", "-32700"}}));
}

// Each params text is compared with what fromJson builds from the library's own parse. The largest
// unsigned 64-bit value, one past the signed range, negative zero, escapes and surrogate pairs,
// empty and nested containers, duplicate keys and non-ASCII keys all have to match.
TEST(JsonRpcCodec, ParamsReadAsTheLibraryTreeReadThem) {
    const char* texts[] = {
        R"({"a":1,"b":-2,"c":18446744073709551615,"d":9223372036854775808,"e":1.5e300,"f":-0.0,"g":1E2})",
        R"({"s":"\u00e9\ud834\udd1e\n\"","e":"","k":{"x":[[],{},[null,true,false]]},"z":[1,"2",3.0]})",
        R"({"dup":1,"dup":{"inner":[2]},"ünï":"ok"})",
    };
    for (const char* params : texts) {
        auto incoming = JsonRpcCodec::decode(std::string(R"({"jsonrpc":"2.0","id":1,"method":"m","params":)") + params + "}");
        EXPECT_EQ(BridgeValue(std::get<RpcRequest>(incoming.entries.front()).params), fromJson(json::parse(params)))
            << params;
    }
}

}  // namespace

namespace {

using nlohmann::json;

// What a web client writes that the JSON library refuses: each request is
// still read, with its id as it was written; what can't be read is one -32700.
TEST(JsonRpcCodec, TextAClientWritesIsReadUnderItsId) {
    using namespace std::string_literals;
    // Every expected repair is written with these bytes, one U+FFFD for each part replaced.
    const std::string replacement = "\xEF\xBF\xBD";
    const std::string head = R"({"jsonrpc":"2.0","method":"m",)";
    // An empty id marks a case whose whole text must give a single -32700. Lone surrogate escapes
    // become one replacement each, but a string id keeps them in its text. Numbers past the double
    // range stay as written in ids and read as null in params. A NUL, a second text, or a stray
    // byte outside a string leaves nothing readable. The five overlong bytes give five
    // replacements, and the encoded surrogate gives three.
    struct Case {
        std::string name;
        std::string text;
        std::string id;       // the answer's id text; "" for a parse error
        json params;          // as the plugin reads them
        std::string callId;   // as the plugin sees the id
    } cases[] = {
        {"a lone high surrogate", head + R"("id":1,"params":{"t":"cut \ud83d"}})", "1", {{"t", "cut " + replacement}}, "1"},
        {"a lone low surrogate", head + R"("id":1,"params":{"t":"\uDE00x"}})", "1", {{"t", replacement + "x"}}, "1"},
        {"a high one before a pair", head + R"("id":1,"params":{"t":"\ud800\ud83d\ude00"}})", "1",
         {{"t", replacement + "\xF0\x9F\x98\x80"}}, "1"},
        {"a lone one in a key", head + R"("id":1,"params":{"\udc00":true}})", "1", {{replacement, true}}, "1"},
        {"an escaped backslash is no escape", head + R"("id":1,"params":{"t":"\\ud800"}})", "1", {{"t", "\\ud800"}}, "1"},
        {"a string id holding one comes back as written", head + R"("id":"w\ud800","params":{}})", R"("w\ud800")",
         json::object(), "w" + replacement},
        {"a number id past the double range", head + R"("id":1E400,"params":{}})", "1E400", json::object(), "1E400"},
        {"a negative one", head + R"("id":-2e308})", "-2e308", json::object(), "-2e308"},
        {"a number param past the range reads as null",
         head + R"("id":2,"params":{"duration":1e999,"list":[1,-1e400,1e308],"big":)" + std::string(400, '9') + "}}",
         "2", {{"duration", nullptr}, {"list", {1, nullptr, 1e308}}, {"big", nullptr}}, "2"},
        {"both, and a written null", head + R"("params":{"n":null,"t":"\ud800","x":1e400},"id":3})", "3",
         {{"n", nullptr}, {"t", replacement}, {"x", nullptr}}, "3"},
        {"blanks after the text", head + "\"id\":4} \t\r ", "4", json::object(), "4"},
        {"a NUL after the text", head + "\"id\":5}\0"s + head + "\"id\":6}", "", {}, ""},
        {"a NUL inside a string", head + "\"id\":5,\"params\":{\"t\":\"a\0b\"}}"s, "", {}, ""},
        {"a second text after the first", head + "\"id\":5}" + head + "\"id\":6}", "", {}, ""},
        {"a lone surrogate in text that is no JSON", head + R"("id":5,"params":{"t":"\ud800"})", "", {}, ""},
        // Raw bytes that are no UTF-8: one U+FFFD for each maximal ill-formed part.
        {"a stray byte", head + "\"id\":5,\"params\":{\"a\":\"\xFF\"}}", "5", {{"a", replacement}}, "5"},
        {"an encoded surrogate", head + "\"id\":5,\"params\":{\"a\":\"x\xED\xA0\x80y\"}}", "5",
         {{"a", "x" + replacement + replacement + replacement + "y"}}, "5"},
        {"overlong forms", head + "\"id\":5,\"params\":{\"a\":\"\xC0\xAF\xE0\x80\xAF\"}}", "5",
         {{"a", replacement + replacement + replacement + replacement + replacement}}, "5"},
        {"a cut sequence ends the string", head + "\"id\":5,\"params\":{\"a\":\"\xE2\x82\",\"b\":\"\xF0\x9F\x98x\"}}", "5",
         {{"a", replacement}, {"b", replacement + "x"}}, "5"},
        {"well-formed text beside it is kept", head + "\"id\":5,\"params\":{\"a\":\"\xC3\xA9\x80\xF0\x9F\x98\x80\"}}", "5",
         {{"a", "\xC3\xA9" + replacement + "\xF0\x9F\x98\x80"}}, "5"},
        {"in a key", head + "\"id\":5,\"params\":{\"k\xFE\":1}}", "5", {{"k" + replacement, 1}}, "5"},
        {"with a lone surrogate and a number past the range after it",
         head + "\"params\":{\"a\":\"\xFF\\udc00\",\"n\":1e999},\"id\":\"i\xC0\"}", "\"i\xC0\"",
         {{"a", replacement + replacement}, {"n", nullptr}}, "i" + replacement},
        {"a string id holding one comes back as written", head + "\"id\":\"w\xED\xBF\xBF\"}", "\"w\xED\xBF\xBF\"",
         json::object(), "w" + replacement + replacement + replacement},
        {"a stray byte outside a string", head + "\"id\":5,\xFF\"params\":{}}", "", {}, ""},
    };
    // Each case, repaired or refused, must yield exactly one entry.
    for (const auto& c : cases) {
        auto incoming = JsonRpcCodec::decode(c.text);
        ASSERT_EQ(incoming.entries.size(), 1u) << c.name;
        if (c.id.empty()) {
            EXPECT_EQ(seen(incoming), (std::vector<Seen>{{"error", "null", "-32700"}})) << c.name;
            continue;
        }
        const auto* request = std::get_if<RpcRequest>(&incoming.entries.front());
        // On failure, the entry that came instead is printed, such as the error it became.
        ASSERT_TRUE(request && request->id) << c.name << ": " << seen(incoming).front();
        // The id is checked both as text and as the plugin sees it. Params go through toJson so
        // that replaced text and nulls compare as JSON.
        EXPECT_EQ(request->id->text, c.id) << c.name;
        EXPECT_EQ(JsonRpcCodec::callIdOf(*request->id), c.callId) << c.name;
        EXPECT_EQ(toJson(BridgeValue(request->params)), c.params) << c.name;
    }
}

// Repairs reach every entry of a batch, not just the first. An id past the double range keeps its
// text, a lone-surrogate string id keeps its escape, and 2e400 in params reads as null.
TEST(JsonRpcCodec, RepairsReachEveryEntryOfABatchAndLongStrings) {
    auto batch = JsonRpcCodec::decode(R"([{"jsonrpc":"2.0","id":1e400,"method":"m"},)"
                                      R"({"jsonrpc":"2.0","id":"\udfff","method":"m","params":{"v":2e400}},)"
                                      R"({"jsonrpc":"2.0","id":null,"method":"m"}])");
    EXPECT_EQ(seen(batch), (std::vector<Seen>{{"request", "1e400", "m"}, {"request", R"("\udfff")", "m"},
                                              {"request", "null", "m"}}));
    EXPECT_EQ(std::get<RpcRequest>(batch.entries[1]).params, (BridgeObject{{"v", nullptr}}));

    // A string long enough to be decoded apart, with a lone surrogate in it.
    const std::string text = std::string(100, 'a') + "\\ud800" + std::string(100, 'b');
    // The low limits send this string down the separate long-string path, where its lone surrogate
    // is still replaced.
    auto incoming = JsonRpcCodec::decode(R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"t":")" + text + "\"}}",
                                         LongStringLimits{64, 16});
    const auto& params = std::get<RpcRequest>(incoming.entries.front()).params;
    EXPECT_EQ(params, (BridgeObject{{"t", std::string(100, 'a') + "\xEF\xBF\xBD" + std::string(100, 'b')}}));

    // Ill-formed bytes lengthen the text as they are replaced: long strings and
    // the originals after them are still found.
    const std::string cut = std::string(100, 'a') + "\xFF\xC0" + std::string(100, 'b');
    // Each ill-formed byte grows from one byte to three as it is replaced, so each string
    // lengthens by four bytes. The second string and the id after them must still be found, and
    // the id keeps its raw byte in its text.
    auto lengthened = JsonRpcCodec::decode(R"({"jsonrpc":"2.0","method":"m","params":{"t":")" + cut + R"(","u":")" + cut +
                                               "\"},\"id\":\"i\xFF\"}",
                                           LongStringLimits{64, 16});
    const std::string read = std::string(100, 'a') + "\xEF\xBF\xBD\xEF\xBF\xBD" + std::string(100, 'b');
    const auto& request = std::get<RpcRequest>(lengthened.entries.front());
    EXPECT_EQ(request.params, (BridgeObject{{"t", read}, {"u", read}}));
    ASSERT_TRUE(request.id);
    EXPECT_EQ(request.id->text, "\"i\xFF\"");
}

}  // namespace
