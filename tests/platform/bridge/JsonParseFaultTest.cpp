// The one form of a JSON parse fault: the place and the parser's reason, and
// none of the text it read.
#include "platform/values/JsonParseFault.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives the what() text of the JsonParseError that parseJson throws, or "parsed" if the text
// parses. Any other exception type is not caught here.
std::string faultOf(const std::string& text) {
    try {
        parseJson(text);
    } catch (const JsonParseError& error) {
        return error.what();
    }
    return "parsed";
}

// Each fault reads "byte N, line L, column C: " followed by the parser's reason. The planted word
// and the phrase "last read" must never appear, so no text the parser read reaches the message.
TEST(JsonParseFault, NamesThePlaceAndTheReasonButNoneOfTheText) {
    struct Case {
        const char* name;
        std::string text;
        std::string fault;
    } cases[] = {
        {"cut inside a string", R"({"user": "ann", "password": "Hunter2-Correct-Horse)",
         "byte 51, line 1, column 51: syntax error while parsing value - invalid string: missing closing quote"},
        {"raw control character", "{\"password\": \"Hunter2\x01Horse\"}",
         "byte 22, line 1, column 22: syntax error while parsing value - invalid string: control character U+0001 "
         "(SOH) must be escaped to \\u0001"},
        {"raw line break in a value: the line after it", "{\"a\": 1,\n \"b\": \"Hunter2\nHorse\"}",
         "byte 24, line 3, column 0: syntax error while parsing value - invalid string: control character U+000A "
         "(LF) must be escaped to \\u000A or \\n"},
        {"bad literal", R"({"pin": Hunter2})",
         "byte 9, line 1, column 9: syntax error while parsing value - invalid literal"},
        {"bad literal at a line end", "{\n  \"a\": tru\n}",
         "byte 13, line 3, column 0: syntax error while parsing value - invalid literal"},
        {"bad number", R"({"pin": 1234.x})",
         "byte 14, line 1, column 14: syntax error while parsing value - invalid number; expected digit after '.'"},
        {"number out of range", R"({"pin": 31415e999})", "byte 17, line 1, column 17: a number is out of range"},
        {"unexpected end", R"({"pin": )",
         "byte 9, line 1, column 9: syntax error while parsing value - unexpected end of input; expected '[', '{', "
         "or a literal"},
        {"empty text", "",
         "byte 1, line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', "
         "or a literal"},
        {"unexpected token", R"({"pin" 1234})",
         "byte 11, line 1, column 11: syntax error while parsing object separator - unexpected number literal; "
         "expected ':'"},
        // What the parser expected after the token stays; the token goes.
        {"bad key keeps what was expected", "{\"Hunter2\x02\": 1}",
         "byte 10, line 1, column 10: syntax error while parsing object key - invalid string: control character "
         "U+0002 (STX) must be escaped to \\u0002; expected string literal"},
        {"junk after the text", R"({"a": 1} Hunter2)",
         "byte 10, line 1, column 10: syntax error while parsing value - invalid literal; expected end of input"},
        // The parser's own words inside the text read do not confuse the cut.
        {"text that looks like the parser's words", R"({"a": "x'; last read: 'Hunter2)",
         "byte 31, line 1, column 31: syntax error while parsing value - invalid string: missing closing quote"},
        {"ill-formed UTF-8", "{\"a\": \"Hunter2\xff\"}",
         "byte 15, line 1, column 15: syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
    };
    for (const auto& c : cases) {
        const std::string fault = faultOf(c.text);
        EXPECT_EQ(fault, c.fault) << c.name;
        EXPECT_EQ(fault.find("Hunter2"), std::string::npos) << c.name;
        EXPECT_EQ(fault.find("last read"), std::string::npos) << c.name;
    }
}

// For valid text, parseJson yields the same tree as the library's own parse. This includes
// surrounding whitespace and a bare number at the top.
TEST(JsonParseFault, ParsesWhatTheLibraryParses) {
    const std::string text = R"( {"a": [1, 2.5, "x", null, true], "b": {}} )";
    EXPECT_EQ(parseJson(text), nlohmann::json::parse(text));
    EXPECT_EQ(parseJson("3"), nlohmann::json(3));
}

}  // namespace
