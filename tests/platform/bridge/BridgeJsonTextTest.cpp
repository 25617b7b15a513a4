// The direct writer against the JSON library's tree and dump, which wrote
// every answer before it: the same bytes for every value, but for the digits
// of the few doubles where the library's are not the shortest.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "platform/values/BridgeJson.h"
#include "platform/values/BridgeJsonText.h"

namespace {

std::string libraryText(const BridgeValue& value) {
    return toJson(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(BridgeJsonText, WritesWhatTheLibraryDumpWrote) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        BridgeValue value;
    } cases[] = {
        {"null", nullptr},
        {"booleans", BridgeArray{true, false}},
        {"integers", BridgeArray{0, -1, 42, INT64_MAX, INT64_MIN}},
        {"doubles", BridgeArray{0.0, -0.0, 1.0, -2.5, 0.1, 1e15, 1e16, 123456789012345678.0, 1e-4, 1e-5, 1.5e-7,
                                1e21, 1.2345678901234568e+29, 5e-324, std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::min(), 1.0 / 3, 100.0}},
        {"not finite", BridgeArray{nan, inf, -inf}},
        {"escapes", std::string("\"\\/\b\f\n\r\t\x01\x1f\x7f end")},
        {"embedded nul", std::string("a\0b", 3)},
        {"valid UTF-8", std::string("é € 𝄞 \xEF\xBF\xBF \xF4\x8F\xBF\xBF")},
        {"lone continuation and bad leads", std::string("a\x80 \xC0\xAF \xC1 \xF5\x80 \xFF\xFE")},
        {"truncated sequences", std::string("\xE2\x82 x \xF0\x9F\x98 y \xC3")},
        {"broken inside a sequence", std::string("\xE2\x28\xA1 \xF0\x28\x8C\x28 \xE0\x80\x80")},
        {"surrogates and past the last code point", std::string("\xED\xA0\x80 \xED\x9F\xBF \xF4\x90\x80\x80")},
        {"ends inside a sequence", std::string("ok\xF0\x9F")},
        {"nested", BridgeObject{{"b", BridgeArray{BridgeObject{}, BridgeArray{}, ""}}, {"a", 1}, {"\xff", "k"}}},
        {"key order", BridgeObject{{"z", 1}, {"A", 2}, {"é", 3}, {"_", 4}, {"", 5}}},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonText(c.value), libraryText(c.value)) << c.name;
}

// Where the library's digits for a double are not the shortest, or not the
// closest of the shortest, ours may differ: never longer, the same layout,
// and read back as the same double.
void expectTheLibrarysNumber(double number) {
    const std::string ours = jsonText(number), library = libraryText(number);
    if (ours == library) return;
    EXPECT_EQ(std::strtod(ours.c_str(), nullptr), std::strtod(library.c_str(), nullptr)) << library << " " << ours;
    EXPECT_LE(ours.size(), library.size()) << library << " " << ours;
    EXPECT_EQ(ours.find('e') == std::string::npos, library.find('e') == std::string::npos) << library << " " << ours;
}

TEST(BridgeJsonText, DoublesTakeTheShortestDigitsAndOfThoseTheClosest) {
    struct Case {
        const char* library;  // what the library's dump writes
        const char* ours;
    } cases[] = {
        {"-8.481620698703041e+18", "-8.48162069870304e+18"},
        {"3.1322315702267408e+16", "3.132231570226741e+16"},
        {"4.1752050594835004e+78", "4.1752050594835e+78"},
        {"1.3164367751946823e+15", "1.3164367751946822e+15"},  // as short, and closer
    };
    for (const auto& c : cases) {
        const double number = std::strtod(c.library, nullptr);
        ASSERT_EQ(libraryText(number), c.library);
        EXPECT_EQ(jsonText(number), c.ours);
        EXPECT_EQ(std::strtod(c.ours, nullptr), number) << c.ours;
    }
}

TEST(BridgeJsonText, RandomBytesAndNumbersMatchTheLibrary) {
    std::mt19937_64 random(27);
    // Bytes weighted toward the ones UTF-8 decoding cares about.
    const unsigned char interesting[] = {0x00, 0x1f, 0x22, 0x5c, 0x7f, 0x80, 0x8f, 0x9f, 0xa0, 0xbf, 0xc0, 0xc2,
                                         0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff, 'a'};
    for (int round = 0; round < 3000; ++round) {
        std::string text(random() % 12, '\0');
        for (auto& c : text) {
            auto pick = random();
            c = static_cast<char>(pick % 2 ? interesting[(pick >> 1) % sizeof interesting] : (pick >> 8) & 0xff);
        }
        ASSERT_EQ(jsonText(text), libraryText(text)) << ::testing::PrintToString(text);

        std::uint64_t bits = random();
        double number = 0;
        std::memcpy(&number, &bits, sizeof number);
        expectTheLibrarysNumber(number);
        const double decimal = static_cast<double>(static_cast<std::int64_t>(random() % 2000000) - 1000000) /
                               std::pow(10.0, static_cast<double>(random() % 12));
        expectTheLibrarysNumber(decimal);
    }
}

}  // namespace
