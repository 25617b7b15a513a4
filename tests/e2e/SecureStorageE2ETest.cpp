// The secure store over the transport, its keychain items read back and
// failed on purpose with sim/keychain.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The result's "value", or the rejection's message.
json answerOf(const json& answer) {
    // Folding both outcomes into one json lets every expectation below name either a success value
    // such as true or a rejection text such as "error" in the same EXPECT_EQ.
    if (answer.contains("error")) return answer["error"]["message"];
    return answer["result"]["value"];
}

// The keychain's own lines of standard error.
std::vector<std::string> keychainLinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Only lines ended by a newline are looked at: for "x\nKeychain: y\nKeychain: z" the loop
    // keeps "Keychain: y" and stops there, since no newline follows z.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        // Nine is the length of "Keychain:", so a line matches only when it starts with that
        // prefix; the pushed line leaves out its newline.
        if (text.compare(start, 9, "Keychain:") == 0) lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Each char goes through unsigned char so a byte above 127 becomes 128 to 255 rather than a
// negative number, the form in which the keychain simulator lists account and generic fields; "a"
// becomes [97].
json bytes(const std::string& text) {
    json array = json::array();
    for (unsigned char c : text) array.push_back(c);
    return array;
}

// The same simulator method lists the items and, given add or fail, also acts on the keychain; its
// answer carries the items either way, which is why a seeding call can check how many there are.
json itemsOf(ProgramHarness& program, const json& params = json::object()) {
    return program.call("sim/keychain", params)["result"]["items"];
}

class SecureStorageE2E : public DeviceRootTest {
protected:
    // The string is the prefix the base class is given for its device root; tests start the
    // program more than once on that same root to see what persists.
    SecureStorageE2E() : DeviceRootTest("pellora-securestorage-e2e-") {}

    ProgramHarness& start() {
        return startOnRoot();
    }
    json call(const std::string& method, const json& params = json::object()) {
        // call always goes to whatever program_ holds, so after a second start() it reaches the
        // restarted process, and it returns the folded answer from answerOf.
        return answerOf(program_->call("SecureStoragePlugin." + method, params));
    }
};

TEST_F(SecureStorageE2E, StoresItemsInItsServiceAndKeepsThemAcrossRestarts) {
    auto& program = start();
    EXPECT_EQ(call("set", {{"key", "a"}, {"value", "first secret"}}), true);
    EXPECT_EQ(call("set", {{"key", "a"}, {"value", "second secret"}}), true);
    EXPECT_EQ(call("get", {{"key", "a"}}), "second secret");
    // Writing "a" twice left one item, not two, and that item records the key's bytes in both
    // account and generic under the store's own service, not synchronised and readable after first
    // unlock.
    EXPECT_EQ(itemsOf(program), (json{{{"service", "plr_sec"},
                                       {"account", bytes("a")},
                                       {"generic", bytes("a")},
                                       {"synchronizable", false},
                                       {"accessible", "afterFirstUnlock"},
                                       {"accessGroup", nullptr}}}));
    EXPECT_EQ(call("set", {{"key", "b"}, {"value", "third secret"}}), true);
    EXPECT_EQ(call("getPlatform"), "ios");

    // Starting again on the same root replaces the running program; the keys it lists can only
    // come from what the first process wrote under that root.
    auto& restarted = start();
    EXPECT_EQ(answerOf(restarted.call("SecureStoragePlugin.keys")), (json{"a", "b"}));
    EXPECT_EQ(call("get", {{"key", "b"}}), "third secret");
    EXPECT_EQ(call("remove", {{"key", "a"}}), true);
    // After a remove, get answers this rejection text instead of an empty value.
    EXPECT_EQ(call("get", {{"key", "a"}}), "Item with given key does not exist");
    EXPECT_EQ(call("clear"), true);
    EXPECT_EQ(call("keys"), json::array());
    // Clearing an already empty store still answers true.
    EXPECT_EQ(call("clear"), true);
    // None of the secret values may appear in the restarted program's standard error.
    for (const char* secret : {"first secret", "second secret", "third secret"})
        EXPECT_EQ(restarted.standardError().find(secret), std::string::npos) << secret;
}

TEST_F(SecureStorageE2E, LegacyEntriesMoveAndFailuresKeepThem) {
    auto& program = start();
    const json legacy{{"service", "app.pellora.shell"}, {"account", "old"}, {"value", "legacy value"}};
    // The entry is planted under the legacy service name, and the add answers with one item.
    ASSERT_EQ(itemsOf(program, {{"add", legacy}}).size(), 1u);
    // Reading the key finds the legacy value; the listing after it still holds one item, now under
    // the store's service with afterFirstUnlock, so the entry was moved rather than copied.
    EXPECT_EQ(call("get", {{"key", "old"}}), "legacy value");
    auto items = itemsOf(program);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["service"], "plr_sec");
    EXPECT_EQ(items[0]["accessible"], "afterFirstUnlock");

    // One injected failure each: the legacy entry stays where it is.
    itemsOf(program, {{"add", {{"service", "app.pellora.shell"}, {"account", "k"}, {"value", "kept"}}}});
    // Each queued failure answers its status to one operation of that kind: the later remove of k
    // succeeds with no new failure queued.
    itemsOf(program, {{"fail", {{"operation", "add"}, {"status", -25308}}}});
    // get tries to move k into the store's service, that add fails, and the answer is the plain
    // rejection text "error".
    EXPECT_EQ(call("get", {{"key", "k"}}), "error");
    itemsOf(program, {{"fail", {{"operation", "delete"}, {"status", -25308}}}});
    // A failed delete surfaces with remove's own message rather than "error".
    EXPECT_EQ(call("remove", {{"key", "k"}}), "Remove failed");
    itemsOf(program, {{"fail", {{"operation", "add"}, {"status", -36}}}});
    // With a different status queued, a plain set whose add fails still answers "error".
    EXPECT_EQ(call("set", {{"key", "new"}, {"value", "v"}}), "error");
    items = itemsOf(program);
    // Two items: the moved "old" and k still under the legacy service, so neither the failed move
    // nor the failed remove touched it, and "new" was never stored.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["service"], "app.pellora.shell");
    EXPECT_EQ(items[0]["account"], bytes("k"));
    // With no failure left, remove deletes the legacy entry directly, leaving one item.
    EXPECT_EQ(call("remove", {{"key", "k"}}), true);
    EXPECT_EQ(itemsOf(program).size(), 1u);

    // A value whose bytes are no text moves as it is.
    itemsOf(program, {{"add", {{"service", "app.pellora.shell"}, {"account", "bin"}, {"value", {255, 0, 1}}}}});
    // These bytes are no text, so get answers the empty text, yet the count of two shows the entry
    // was still moved as it is.
    EXPECT_EQ(call("get", {{"key", "bin"}}), "");
    EXPECT_EQ(itemsOf(program).size(), 2u);

    // "drop" is not an operation the simulator takes, so the request is refused.
    auto rejected = program.call("sim/keychain", {{"fail", {{"operation", "drop"}, {"status", -1}}}});
    EXPECT_TRUE(rejected.contains("error"));
    // The legacy value planted earlier must never reach standard error.
    EXPECT_EQ(program.standardError().find("legacy value"), std::string::npos);
}

// A key or value that is no text is refused: the stored secrets stay as they were.
TEST_F(SecureStorageE2E, AKeyOrValueThatIsNoTextIsRefusedAndTheStoredValueStays) {
    start();
    ASSERT_EQ(call("set", {{"key", "pin"}, {"value", "1234"}}), true);
    ASSERT_EQ(call("set", {{"key", ""}, {"value", "under the empty key"}}), true);
    const std::string keyNotText = "Must provide a key as text", valueNotText = "Must provide a value as text";
    struct Case {
        std::string method;
        json params;
        std::string message;
    } cases[] = {
        {"set", {{"key", "pin"}, {"value", 1234}}, valueNotText},
        {"set", {{"key", "pin"}, {"value", 0.5}}, valueNotText},
        {"set", {{"key", "pin"}, {"value", true}}, valueNotText},
        {"set", {{"key", "pin"}, {"value", {"1234"}}}, valueNotText},
        {"set", {{"key", "pin"}, {"value", {{"pin", "1234"}}}}, valueNotText},
        {"set", {{"key", 7}, {"value", "x"}}, keyNotText},
        {"set", {{"key", {{"name", "pin"}}}, {"value", "x"}}, keyNotText},
        {"get", {{"key", 7}}, keyNotText},
        {"get", {{"key", json::array()}}, keyNotText},
        {"remove", {{"key", false}}, keyNotText},
        {"remove", {{"key", 0}}, keyNotText},
    };
    // After every refused call the two stored values and the key list are checked again, so a
    // refusal that wrote anything would show in the very case that caused it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.params.dump());
        EXPECT_EQ(call(c.method, c.params), c.message);
        EXPECT_EQ(call("get", {{"key", "pin"}}), "1234");
        EXPECT_EQ(call("get", {{"key", ""}}), "under the empty key");
        // Keys come back as "" then "pin"; the empty key is an ordinary entry.
        EXPECT_EQ(call("keys"), (json{"", "pin"}));
    }
    // Absent and null are the empty text, for the key and the value alike.
    EXPECT_EQ(call("get"), "under the empty key");
    EXPECT_EQ(call("get", {{"key", nullptr}}), "under the empty key");
    // A null value stores the empty text rather than being refused.
    EXPECT_EQ(call("set", {{"key", "pin"}, {"value", nullptr}}), true);
    EXPECT_EQ(call("get", {{"key", "pin"}}), "");
    // Null key and missing value together overwrite the empty key's value with the empty text.
    EXPECT_EQ(call("set", {{"key", nullptr}}), true);
    EXPECT_EQ(call("get"), "");
    EXPECT_EQ(call("remove", {{"key", nullptr}}), true);
    // Removing the null key removed the "" entry, leaving only pin.
    EXPECT_EQ(call("keys"), (json{"pin"}));
}

// A value the app replaced never comes back: a failed legacy removal keeps its key's own item.
TEST_F(SecureStorageE2E, AFailedClearKeepsTheItemThatHidesAnOlderLegacyValue) {
    auto& program = start();
    EXPECT_EQ(call("set", {{"key", "a"}, {"value", "new"}}), true);
    EXPECT_EQ(call("set", {{"key", "b"}, {"value", "other"}}), true);
    itemsOf(program, {{"add", {{"service", "app.pellora.shell"}, {"account", "a"}, {"value", "OLD"}}}});
    // Only one delete fails, and clear is the call that meets it.
    itemsOf(program, {{"fail", {{"operation", "delete"}, {"status", -25308}}}});
    EXPECT_EQ(call("clear"), "error");
    // a still answers the value the app set, not the planted OLD, so its own item was kept over
    // the legacy one.
    EXPECT_EQ(call("get", {{"key", "a"}}), "new");
    // b is gone even though the clear answered "error".
    EXPECT_EQ(call("keys"), (json{"a"}));
    EXPECT_EQ(call("clear"), true);
    // With no failure queued the second clear removes both a's item and the legacy OLD, since get
    // now finds neither.
    EXPECT_EQ(call("get", {{"key", "a"}}), "Item with given key does not exist");
}

// A keychain file that cannot be read is named once, at start, and left as it
// is until the app stores an item: then it is kept aside and a new one begins.
TEST_F(SecureStorageE2E, ADamagedKeychainFileIsReportedOnceAndKeptAsideByTheNextSet) {
    start();
    EXPECT_EQ(call("set", {{"key", "a"}, {"value", "first secret"}}), true);
    // Dropping the program ends it before the file is edited, so no running process reads or
    // rewrites the file meanwhile.
    program_.reset();
    const fs::path items = root_ / "device/system/keychain/items";
    const fs::path kept = root_ / "device/system/keychain/items.damaged";
    std::string damaged = fileContent(items);
    // More than four bytes are needed so that overwriting the first four leaves the rest of the
    // file as it was.
    ASSERT_GT(damaged.size(), 4u);
    damaged.replace(0, 4, "XXXX");
    // The damaged bytes are written back in place, truncating the file to exactly that content so
    // later comparisons can match it byte for byte.
    std::ofstream(items, std::ios::binary | std::ios::trunc) << damaged;

    auto& program = start();
    // Every read-type call fails while the file stays unreadable; remove again answers its own
    // message.
    EXPECT_EQ(call("get", {{"key", "a"}}), "error");
    EXPECT_EQ(call("keys"), "error");
    EXPECT_EQ(call("clear"), "error");
    EXPECT_EQ(call("remove", {{"key", "a"}}), "Remove failed");
    // None of those failing calls rewrote the file or moved it aside.
    EXPECT_EQ(fileContent(items), damaged);
    EXPECT_FALSE(fs::exists(kept));

    EXPECT_EQ(call("set", {{"key", "b"}, {"value", "second secret"}}), true);
    // The first successful set moved the damaged file, unchanged, to items.damaged and began a new
    // file for b.
    EXPECT_EQ(fileContent(kept), damaged);
    EXPECT_EQ(call("get", {{"key", "b"}}), "second secret");
    // a lived only in the damaged file, so the new keychain does not have it.
    EXPECT_EQ(call("get", {{"key", "a"}}), "Item with given key does not exist");
    // Closing input lets the program end on its own, and a clean exit code is required before its
    // standard error is read.
    program.closeInput();
    EXPECT_EQ(program.waitForExit(), 0);
    // Four failing calls and one set produce exactly one keychain line, naming the file and
    // stating what happens next.
    EXPECT_EQ(keychainLinesOf(program.standardError()),
              std::vector<std::string>{"Keychain: " + items.string() +
                                       " cannot be decrypted with the device key (damaged); every keychain call fails"
                                       " until an item is stored, which keeps it as items.damaged"});

    // The new file is readable, so the restarted program lists b and writes no keychain line at
    // all.
    auto& restarted = start();
    EXPECT_EQ(call("keys"), (json{"b"}));
    restarted.closeInput();
    EXPECT_EQ(restarted.waitForExit(), 0);
    EXPECT_EQ(keychainLinesOf(restarted.standardError()), std::vector<std::string>{});
}

}  // namespace
