// Base64 text and data URLs as the web application writes them.
#include "platform/foundation/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string text(const std::optional<std::vector<std::uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : "refused";
}

TEST(Base64, DataUrlsAsRfc2397WritesThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"aGVsbG8=", "hello"},
        {"data:text/plain;base64,aGVsbG8=", "hello"},
        {"DATA:text/plain;BASE64,aGVsbG8=", "hello"},  // scheme and ";base64" in any case
        {"Data:;base64,aGVsbG8=", "hello"},
        {"data:;base64,aGVs%62G8=", "hello"},  // escapes in Base64 data
        {"data:,hello", "hello"},              // no ";base64": the bytes themselves
        {"data:text/plain,hello%20world", "hello world"},
        {"data:text/plain;charset=UTF-8,h%C3%A9", "h\xC3\xA9"},
        {"DATA:,a%2Cb,c", "a,b,c"},
        {"data:,100%", "100%"},  // a "%" that starts no escape stays
        {"data:,", ""},
        {"data:text/plain;base64", "refused"},  // no comma
        {"data:;base64,not base64!", "refused"},
        {"data:;base64,", "refused"},  // ";base64" and no Base64 after it
        {"data:text/plain;base64,", "refused"},
        {"data:;base64,%0A", "refused"},  // a line break alone
        {"data:;base64x,aGVsbG8=", "aGVsbG8="},  // not ";base64": taken as it is
        {"not base64!", "refused"},
        {"aGVsbG8", "refused"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(text(dataFromBase64OrDataUrl(input)), expected) << input;
}

TEST(Base64, StrictDecodingRefusesWhatIsNoBase64) {
    EXPECT_EQ(text(base64Decode("aGVs\nbG8=")), "hello");
    EXPECT_EQ(text(base64Decode("aGVs\nbG8=", false)), "refused");
    EXPECT_EQ(text(base64Decode("data:;base64,aGVsbG8=")), "refused");
    EXPECT_EQ(base64Encode({'h', 'e', 'l', 'l', 'o'}), "aGVsbG8=");
}

}  // namespace
