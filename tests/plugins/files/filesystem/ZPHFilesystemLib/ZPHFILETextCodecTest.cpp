// The strict text codecs, whole and in pieces.
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILETextCodec.h"

#include <gtest/gtest.h>

namespace {

using Encoding = ZPHFILEStringEncoding;

// "aé€😀": one, two, three and four bytes in UTF-8; the last a surrogate pair in UTF-16.
const std::string kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
const std::string kMixedUtf16 = std::string("\xFF\xFE", 2) + std::string("a\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE", 10);

TEST(TextCodec, EncodesAndDecodesEachEncodingBothWays) {
    struct Case {
        Encoding encoding;
        std::string text;
        std::string bytes;
    } cases[] = {
        {Encoding::ascii, "plain text\n", "plain text\n"},
        {Encoding::utf8, kMixed, kMixed},
        {Encoding::utf16, kMixed, kMixedUtf16},
        {Encoding::utf16, "", std::string("\xFF\xFE", 2)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeText(c.text, c.encoding), c.bytes) << rawValue(c.encoding);
        EXPECT_EQ(decodeText(c.bytes, c.encoding), c.text) << rawValue(c.encoding);
    }
    EXPECT_EQ(encodeText(kMixed, Encoding::utf16, false), kMixedUtf16.substr(2));
}

TEST(TextCodec, RefusesWhatTheEncodingCannotHold) {
    EXPECT_EQ(encodeText("caf\xC3\xA9", Encoding::ascii), std::nullopt);
    EXPECT_EQ(decodeText("caf\xE9", Encoding::ascii), std::nullopt);
    const std::string notUtf8[] = {
        "\x80",                  // a lone trail byte
        "\xC0\xAF",              // an overlong "/"
        "\xE0\x80\xAF",          // an overlong three-byte form
        "\xED\xA0\x80",          // a surrogate
        "\xF4\x90\x80\x80",      // above U+10FFFF
        "\xC3",                  // cut short at the end
        "\xE2\x82",              // cut short at the end
        "ok\xC3(",               // a lead byte without its trail
    };
    for (const auto& bytes : notUtf8) {
        EXPECT_EQ(decodeText(bytes, Encoding::utf8), std::nullopt) << testing::PrintToString(bytes);
        EXPECT_EQ(encodeText(bytes, Encoding::utf8), std::nullopt) << testing::PrintToString(bytes);
        EXPECT_EQ(encodeText(bytes, Encoding::utf16), std::nullopt) << testing::PrintToString(bytes);
    }
    EXPECT_EQ(decodeText(std::string("\x00\xDC", 2), Encoding::utf16), std::nullopt);      // a lone trail surrogate
    EXPECT_EQ(decodeText(std::string("\x3D\xD8" "a\0", 4), Encoding::utf16), std::nullopt);  // a lead without its trail
    EXPECT_EQ(decodeText(std::string("a\0b", 3), Encoding::utf16), std::nullopt);            // an odd byte at the end
}

TEST(TextCodec, Utf16IsReadByItsByteOrderMarkElseAsLittleEndian) {
    EXPECT_EQ(decodeText(std::string("\xFE\xFF\0h\0i", 6), Encoding::utf16), "hi");
    EXPECT_EQ(decodeText(std::string("\xFF\xFEh\0i\0", 6), Encoding::utf16), "hi");
    EXPECT_EQ(decodeText(std::string("h\0i\0", 4), Encoding::utf16), "hi");
}

// Split at every point, the pieces give the whole text, each piece the
// characters it completes.
TEST(TextCodec, PiecesSplitAnywhereGiveTheWholeText) {
    const std::pair<Encoding, std::string> inputs[] = {{Encoding::utf8, kMixed}, {Encoding::utf16, kMixedUtf16}};
    for (const auto& [encoding, bytes] : inputs) {
        for (std::size_t first = 0; first <= bytes.size(); ++first) {
            for (std::size_t second = first; second <= bytes.size(); ++second) {
                ZPHFILETextDecoder decoder(encoding);
                std::string text;
                for (auto [from, to] : {std::pair{std::size_t{0}, first}, {first, second}, {second, bytes.size()}}) {
                    auto piece = decoder.decode(bytes.substr(from, to - from));
                    ASSERT_TRUE(piece) << rawValue(encoding) << " split at " << first << ", " << second;
                    text += *piece;
                }
                EXPECT_TRUE(decoder.isComplete());
                EXPECT_EQ(text, kMixed) << rawValue(encoding) << " split at " << first << ", " << second;
            }
        }
    }
}

TEST(TextCodec, APieceEndingInsideACharacterLeavesTheDecoderIncomplete) {
    ZPHFILETextDecoder decoder(Encoding::utf8);
    EXPECT_EQ(decoder.decode("a\xE2\x82"), "a");
    EXPECT_FALSE(decoder.isComplete());
    EXPECT_EQ(decoder.decode("\x28"), std::nullopt);  // not the trail the carried lead needs
}

TEST(TextCodec, EncodingsMatchTheirRawTextsExactly) {
    EXPECT_EQ(stringEncodingFromRawValue("utf8"), Encoding::utf8);
    EXPECT_EQ(stringEncodingFromRawValue("utf16"), Encoding::utf16);
    EXPECT_EQ(stringEncodingFromRawValue("ascii"), Encoding::ascii);
    EXPECT_EQ(stringEncodingFromRawValue("UTF8"), std::nullopt);
}

}  // namespace
