// Long string literals decoded apart from the rest of a request's text.
#include <gtest/gtest.h>

#include <limits>

#include "platform/transport/JsonRpcCodec.h"
#include "platform/transport/JsonRpcLongStrings.h"
#include "platform/values/BridgeJsonText.h"

namespace {

// What a decoded message came to, as text: each entry's kind, id and method
// or error, and a request's params.
std::string summary(const RpcIncoming& incoming) {
    std::string out;
    for (const auto& entry : incoming.entries) {
        if (const auto* request = std::get_if<RpcRequest>(&entry)) {
            out += "request " + (request->id ? request->id->text : "-") + " " + request->method + " ";
            appendJson(out, BridgeValue(request->params));
        } else {
            const auto& response = std::get<RpcResponse>(entry);
            const auto& error = std::get<RpcError>(response.outcome);
            out += "error " + response.id.text + " " + std::to_string(error.code) + " " + error.message;
        }
        out += "\n";
    }
    return out;
}

TEST(LongStringLiterals, TheLibraryReadsTheTextWithoutTheirContents) {
    const std::string text = R"({"k":"abcdef","x":"ab","y":"gh\"ijkl"})";
    LongStringLiterals literals(text, {4, 2});
    ASSERT_TRUE(literals.valid());
    EXPECT_EQ(std::string(literals.begin(), literals.end()), R"({"k":"","x":"ab","y":""})");

    std::vector<std::string> tokens = {"", "", "", "ab", "", ""};  // as the library hands them over, in order
    for (auto& token : tokens) literals.takeDecoded(token);
    EXPECT_EQ(tokens, (std::vector<std::string>{"", "abcdef", "", "ab", "", "gh\"ijkl"}));
}

// Each text is decoded with its strings of three bytes or more taken apart,
// in pieces of one to five bytes, and must come out as when the library reads
// it whole: the same values, and the same refusals.
TEST(LongStringLiterals, RequestsDecodeAsWhenTheLibraryReadsThemWhole) {
    const std::string params[] = {
        R"({"s":"plain ascii text, long enough for several pieces"})",
        R"({"s":"esc \\ \" \/ \b\f\n\r\t end \\\\\" \\"})",
        R"({"s":"\u00e9\u00E9x\ud834\udd1ey\uD834\uDD1E\u0041"})",
        "{\"s\":\"\xC3\xA9\xC3\xA9\xC3\xA9\xF0\x9D\x84\x9E\xF0\x9D\x84\x9E\xC3\xBC\"}",
        R"({"a long key name":1,"another long key":{"and":"more"}})",
        R"({"a":["one long","two long"],"b":{"c":"three"},"d":""})",
        "{\"s\":\"\\u00e9\\\\\\\"x\\u0000\x7F\\/\xC3\xA9\\n\\ud834\\udd1e\\t\"}",
        // Refused: a control character, a bad escape, lone or unpaired surrogates, bad UTF-8.
        "{\"s\":\"ab\x01" "cdef\"}",
        R"({"s":"abc\xcdef"})",
        R"({"s":"abc\ud834def"})",
        R"({"s":"abc\udd1edef"})",
        R"({"s":"abc\ud834\u0041def"})",
        R"({"s":"abc\ud834\ndef"})",
        R"({"s":"abc\ud834"})",
        "{\"s\":\"ab\xC3(cdef\"}",
        "{\"s\":\"ab\xC0\xAF" "cdef\"}",
        "{\"s\":\"abcdef\xE2\x82\"}",
        R"({"s":"abc\u12"})",
        R"({"s":"abcdef)",
        R"({"s":"abc" "def"})",
    };
    const std::string deep = std::string(600, '[') + R"("a long string")" + std::string(600, ']');
    std::vector<std::string> messages;
    for (const auto& text : params) messages.push_back(R"({"jsonrpc":"2.0","id":1,"method":"m","params":)" + text + "}");
    messages.push_back(R"({"jsonrpc":"2.0","id":"a long \"id\"","method":"a.long.method","params":{}})");
    messages.push_back(R"([{"jsonrpc":"2.0","id":"first","method":"m"},{"jsonrpc":"2.0","id":2,"method":"mm"}])");
    messages.push_back(R"({"jsonrpc":"2.0","id":"the id","method":"m","params":{"d":)" + deep + "}}");

    const LongStringLimits none{std::numeric_limits<std::size_t>::max(), 1};
    for (const auto& message : messages) {
        const std::string whole = summary(JsonRpcCodec::decode(message, none));
        for (std::size_t piece = 1; piece <= 5; ++piece)
            EXPECT_EQ(summary(JsonRpcCodec::decode(message, {3, piece})), whole) << message << "\npiece " << piece;
    }
}

}  // namespace
