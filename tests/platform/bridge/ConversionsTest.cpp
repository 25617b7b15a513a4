/*
 * Checks two conversions: text that is base64 or a data URL turned into bytes, and a platform
 * dictionary turned into a bridge object, including nested values.
 */
#include <gtest/gtest.h>

#include "platform/bridge/BridgeConversions.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Url.h"

namespace {

// "aGkh" needs no padding, and empty text gives no bytes. A data URL without ";base64" gives its
// text as the bytes. Unpadded short input, a character outside the alphabet, or "=" before data
// gives nullopt.
TEST(DataFromBase64OrDataUrl, Forms) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        std::string text;
        std::optional<Bytes> bytes;
    } cases[] = {
        {"aGk=", Bytes{'h', 'i'}},
        {"aGkh", Bytes{'h', 'i', '!'}},
        {"", Bytes{}},
        {"data:text/plain;base64,aGk=", Bytes{'h', 'i'}},
        {"data:text/plain,hi", Bytes{'h', 'i'}},
        {"aGk", std::nullopt},
        {"a*k=", std::nullopt},
        {"aG=k", std::nullopt},
        {"aG==", Bytes{'h'}},
    };
    for (const auto& c : cases) EXPECT_EQ(dataFromBase64OrDataUrl(c.text), c.bytes) << c.text;
}

TEST(ToBridgeObject, NestedPlatformValues) {
    PlatformDictionary inner{{"n", 2.5}};
    PlatformDictionary d{{"s", std::string("t")}, {"b", true}, {"i", 3}, {"inner", inner},
                         {"u", *Url::parse("https://a.b/c")},
                         {"list", std::vector<std::any>{std::string("x"), 1}},
                         {"bytes", std::vector<std::uint8_t>{1, 255}}};
    // A URL becomes its string, a byte vector becomes an array of numbers, and a nested dictionary
    // becomes an object. One value of an unsupported type, here a pair, makes the whole conversion
    // fail.
    auto object = toBridgeObject(d, true);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->at("u"), BridgeValue("https://a.b/c"));
    EXPECT_EQ(object->at("inner"), BridgeValue(BridgeObject{{"n", 2.5}}));
    EXPECT_EQ(object->at("bytes"), BridgeValue(BridgeArray{1, 255}));
    EXPECT_FALSE(toBridgeObject({{"odd", std::make_pair(1, 2)}}, true));
}

}  // namespace
