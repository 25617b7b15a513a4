// The secure store over the transport, its keychain items read back and
// failed on purpose with sim/keychain.
#include <gtest/gtest.h>

#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;

// The result's "value", or the rejection's message.
json answerOf(const json& answer) {
    if (answer.contains("error")) return answer["error"]["message"];
    return answer["result"]["value"];
}

json bytes(const std::string& text) {
    json array = json::array();
    for (unsigned char c : text) array.push_back(c);
    return array;
}

json itemsOf(ProgramHarness& program, const json& params = json::object()) {
    return program.call("sim/keychain", params)["result"]["items"];
}

class SecureStorageE2E : public DeviceRootTest {
protected:
    SecureStorageE2E() : DeviceRootTest("pellora-securestorage-e2e-") {}

    ProgramHarness& start() {
        program_.reset();
        ProgramHarness::Options options;
        options.root = root_;
        program_ = std::make_unique<ProgramHarness>(options);
        return *program_;
    }
    json call(const std::string& method, const json& params = json::object()) {
        return answerOf(program_->call("SecureStoragePlugin." + method, params));
    }
};

TEST_F(SecureStorageE2E, StoresItemsInItsServiceAndKeepsThemAcrossRestarts) {
    auto& program = start();
    EXPECT_EQ(call("set", {{"key", "a"}, {"value", "first secret"}}), true);
    EXPECT_EQ(call("set", {{"key", "a"}, {"value", "second secret"}}), true);
    EXPECT_EQ(call("get", {{"key", "a"}}), "second secret");
    EXPECT_EQ(itemsOf(program), (json{{{"service", "plr_sec"},
                                       {"account", bytes("a")},
                                       {"generic", bytes("a")},
                                       {"synchronizable", false},
                                       {"accessible", "afterFirstUnlock"},
                                       {"accessGroup", nullptr}}}));
    EXPECT_EQ(call("set", {{"key", "b"}, {"value", "third secret"}}), true);
    EXPECT_EQ(call("getPlatform"), "ios");

    auto& restarted = start();
    EXPECT_EQ(answerOf(restarted.call("SecureStoragePlugin.keys")), (json{"a", "b"}));
    EXPECT_EQ(call("get", {{"key", "b"}}), "third secret");
    EXPECT_EQ(call("remove", {{"key", "a"}}), true);
    EXPECT_EQ(call("get", {{"key", "a"}}), "Item with given key does not exist");
    EXPECT_EQ(call("clear"), true);
    EXPECT_EQ(call("keys"), json::array());
    EXPECT_EQ(call("clear"), true);
    for (const char* secret : {"first secret", "second secret", "third secret"})
        EXPECT_EQ(restarted.standardError().find(secret), std::string::npos) << secret;
}

TEST_F(SecureStorageE2E, LegacyEntriesMoveAndFailuresKeepThem) {
    auto& program = start();
    const json legacy{{"service", "app.pellora.shell"}, {"account", "old"}, {"value", "legacy value"}};
    ASSERT_EQ(itemsOf(program, {{"add", legacy}}).size(), 1u);
    EXPECT_EQ(call("get", {{"key", "old"}}), "legacy value");
    auto items = itemsOf(program);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["service"], "plr_sec");
    EXPECT_EQ(items[0]["accessible"], "afterFirstUnlock");

    // One injected failure each: the legacy entry stays where it is.
    itemsOf(program, {{"add", {{"service", "app.pellora.shell"}, {"account", "k"}, {"value", "kept"}}}});
    itemsOf(program, {{"fail", {{"operation", "add"}, {"status", -25308}}}});
    EXPECT_EQ(call("get", {{"key", "k"}}), "error");
    itemsOf(program, {{"fail", {{"operation", "delete"}, {"status", -25308}}}});
    EXPECT_EQ(call("remove", {{"key", "k"}}), "Remove failed");
    itemsOf(program, {{"fail", {{"operation", "add"}, {"status", -36}}}});
    EXPECT_EQ(call("set", {{"key", "new"}, {"value", "v"}}), "error");
    items = itemsOf(program);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["service"], "app.pellora.shell");
    EXPECT_EQ(items[0]["account"], bytes("k"));
    EXPECT_EQ(call("remove", {{"key", "k"}}), true);
    EXPECT_EQ(itemsOf(program).size(), 1u);

    // A value whose bytes are no text moves as it is.
    itemsOf(program, {{"add", {{"service", "app.pellora.shell"}, {"account", "bin"}, {"value", {255, 0, 1}}}}});
    EXPECT_EQ(call("get", {{"key", "bin"}}), "");
    EXPECT_EQ(itemsOf(program).size(), 2u);

    auto rejected = program.call("sim/keychain", {{"fail", {{"operation", "drop"}, {"status", -1}}}});
    EXPECT_TRUE(rejected.contains("error"));
    EXPECT_EQ(program.standardError().find("legacy value"), std::string::npos);
}

}  // namespace
