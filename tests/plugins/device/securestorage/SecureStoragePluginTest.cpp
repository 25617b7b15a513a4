// The secure store over an in-memory keychain: its items' layout, the move of
// legacy entries, and each keychain failure answered with the store's message.
#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/security/InMemoryKeychain.h"
#include "platform/values/BridgeJson.h"
#include "plugins/device/securestorage/SecureStoragePlugin.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

constexpr const char* kLegacyService = "app.pellora.shell";

// "resolved <value>" or the rejection's message.
std::string outcome(const BridgeCallAnswer& answer) {
    if (answer.kind != BridgeCallAnswer::Kind::resolved) return answer.message;
    EXPECT_FALSE(answer.code);
    const auto* value = answer.data ? findValue(*answer.data, "value") : nullptr;
    if (!value) return "resolved without value";
    if (auto flag = value->getBool()) return *flag ? "true" : "false";
    if (const auto* text = value->getString()) return "\"" + *text + "\"";
    if (const auto* array = value->getArray()) {
        std::string list;
        for (const auto& key : *array) list += (&key == &array->front() ? "" : ",") + *key.getString();
        return "[" + list + "]";
    }
    return "resolved with another value";
}

class SecureStoragePluginTest : public ::testing::Test {
public:
    SecureStoragePluginTest() {
        setCurrentKeychain(keychain);
        auto bundle = std::make_shared<Bundle>("/nonexistent");
        bundle->setInfoDictionary(BridgeObject{{"CFBundleIdentifier", kLegacyService}});
        Bundle::setMain(bundle);
    }
    ~SecureStoragePluginTest() override {
        setCurrentKeychain(nullptr);
        Bundle::setMain(nullptr);
    }

    // Each helper makes a new call through the test host, runs the plugin member on it directly,
    // and reduces the sink's single answer to text with outcome, so each test reads as a list of
    // expected strings.
    std::string call(void (SecureStoragePlugin::*method)(const CallPtr&), BridgeObject options = {}) {
        auto [c, sink] = host.makeCall("m", std::move(options));
        (plugin.*method)(c);
        return outcome(sink->single());
    }
    std::string set(const std::string& key, const std::string& value) {
        return call(&SecureStoragePlugin::set, {{"key", key}, {"value", value}});
    }
    std::string get(const std::string& key) { return call(&SecureStoragePlugin::get, {{"key", key}}); }
    std::string remove(const std::string& key) { return call(&SecureStoragePlugin::remove, {{"key", key}}); }
    std::string clear() { return call(&SecureStoragePlugin::clear); }
    std::string keys() { return call(&SecureStoragePlugin::keys); }

    // An entry as the older store left it.
    void plantLegacy(const std::string& key, const std::string& value) {
        // A legacy item uses the legacy service with the key as both account and generic
        // attribute, so it differs from an own item only in its service.
        ASSERT_EQ(keychain->add({.service = kLegacyService, .account = key, .generic = key}, value), errSecSuccess);
    }
    // The data of the service's item for the key, or "(none)".
    std::string stored(const std::string& service, const std::string& key) {
        std::string data;
        // Any status other than success, including a missing item, gives "(none)", so a removed
        // item and an empty service look the same.
        return keychain->copyItemData(service, key, data) == errSecSuccess ? data : "(none)";
    }

    // Shared so that the plugin, through setCurrentKeychain, and the test both work on one
    // in-memory store; the test can then inspect items and inject failed statuses.
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    TestHost host;
    SecureStoragePlugin plugin{host.host.get(), "SecureStoragePlugin", "SecureStoragePlugin"};
};

TEST(SecureStoragePluginTable, PublishesItsNamesAndMethods) {
    // Reading the exported table needs no host, so a default-built plugin is enough here.
    auto exported = SecureStoragePlugin().exportedPlugin();
    EXPECT_EQ(exported.identifier, "SecureStoragePlugin");
    EXPECT_EQ(exported.jsName, "SecureStoragePlugin");
    std::vector<std::string> names;
    for (const auto& m : exported.pluginMethods) {
        names.push_back(m.name);
        EXPECT_EQ(m.returnType, MethodReturnKind::promise);
    }
    // The vector comparison also checks the table's order, not just which names are in it.
    EXPECT_EQ(names, (std::vector<std::string>{"set", "get", "keys", "remove", "clear", "getPlatform"}));
}

TEST_F(SecureStoragePluginTest, SetWritesTheStoredLayoutAndReplaces) {
    EXPECT_EQ(set("a", "b"), "true");
    EXPECT_EQ(get("a"), "\"b\"");
    std::vector<KeychainItemAttributes> items;
    keychain->listItems(items);
    ASSERT_EQ(items.size(), 1u);
    // The own item sits under "plr_sec" with the key as both account and generic attribute. It is
    // not synchronisable and is readable after first unlock.
    EXPECT_EQ(items[0], (KeychainItemAttributes{.service = "plr_sec",
                                                .account = "a",
                                                .generic = "a",
                                                .synchronizable = false,
                                                .accessible = KeychainAccessibility::afterFirstUnlock}));

    // Setting the same key again, here with UTF-8 text, replaces the item rather than adding one,
    // so the count stays at one.
    EXPECT_EQ(set("a", "caf\xC3\xA9"), "true");
    EXPECT_EQ(get("a"), "\"caf\xC3\xA9\"");
    EXPECT_EQ(keychain->itemCount(), 1u);

    // A missing or null key or value is the empty text.
    EXPECT_EQ(call(&SecureStoragePlugin::set, {{"value", "v"}}), "true");
    // A null key reads the same item that the set without any key wrote, because both become the
    // empty key.
    EXPECT_EQ(call(&SecureStoragePlugin::get, {{"key", nullptr}}), "\"v\"");
    EXPECT_EQ(call(&SecureStoragePlugin::set, {{"key", "n"}, {"value", nullptr}}), "true");
    EXPECT_EQ(get("n"), "\"\"");
    // The empty key shows as nothing before the first comma: the keys "", "a" and "n" give
    // "[,a,n]".
    EXPECT_EQ(keys(), "[,a,n]");
    EXPECT_EQ(call(&SecureStoragePlugin::remove, {{"key", nullptr}}), "true");
    EXPECT_EQ(keys(), "[a,n]");
}

// Stored as the empty text, a key or value of another type would replace
// what the app stored; it is refused and every item stays as it was.
TEST_F(SecureStoragePluginTest, AKeyOrValueThatIsNoTextIsRefusedAndNothingChanges) {
    ASSERT_EQ(set("pin", "1234"), "true");
    // The empty-key item is there so that each case can show that a refused key is not turned into
    // "" and written over that item.
    ASSERT_EQ(call(&SecureStoragePlugin::set, {{"key", ""}, {"value", "empty key's"}}), "true");
    // The key is checked before the value: the case with key true and value 5 has both wrong but
    // answers with the key message.
    const std::string keyNotText = "Must provide a key as text", valueNotText = "Must provide a value as text";
    struct Case {
        void (SecureStoragePlugin::*method)(const CallPtr&);
        BridgeObject options;
        std::string answer;
    } cases[] = {
        {&SecureStoragePlugin::set, {{"key", "pin"}, {"value", 1234}}, valueNotText},
        {&SecureStoragePlugin::set, {{"key", "pin"}, {"value", 12.5}}, valueNotText},
        {&SecureStoragePlugin::set, {{"key", "pin"}, {"value", false}}, valueNotText},
        {&SecureStoragePlugin::set, {{"key", "pin"}, {"value", BridgeArray{"1234"}}}, valueNotText},
        {&SecureStoragePlugin::set, {{"key", "pin"}, {"value", BridgeObject{{"pin", "1"}}}}, valueNotText},
        {&SecureStoragePlugin::set, {{"key", 7}, {"value", "x"}}, keyNotText},
        {&SecureStoragePlugin::set, {{"key", BridgeArray{"pin"}}, {"value", "x"}}, keyNotText},
        {&SecureStoragePlugin::set, {{"key", true}, {"value", 5}}, keyNotText},
        {&SecureStoragePlugin::get, {{"key", 7}}, keyNotText},
        {&SecureStoragePlugin::get, {{"key", BridgeObject{}}}, keyNotText},
        {&SecureStoragePlugin::remove, {{"key", 0}}, keyNotText},
        {&SecureStoragePlugin::remove, {{"key", BridgeArray{}}}, keyNotText},
    };
    for (const auto& c : cases) {
        // The options, dumped as JSON, label whichever case fails.
        SCOPED_TRACE(toJson(BridgeValue(c.options)).dump());
        auto [made, sink] = host.makeCall("m", c.options);
        (plugin.*c.method)(made);
        const auto answer = sink->single();
        EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::rejected);
        EXPECT_EQ(answer.message, c.answer);
        EXPECT_FALSE(answer.code);
        // After every refused call, both items and the key list are still exactly as they were
        // before the loop.
        EXPECT_EQ(get("pin"), "\"1234\"");
        EXPECT_EQ(get(""), "\"empty key's\"");
        EXPECT_EQ(keys(), "[,pin]");
    }
}

TEST_F(SecureStoragePluginTest, MissingKeysAndEmptyStore) {
    // With no key given, get looks up the empty key; no such item exists yet, so it rejects like
    // any missing key.
    EXPECT_EQ(call(&SecureStoragePlugin::get), "Item with given key does not exist");
    EXPECT_EQ(remove("nothing"), "Item with given key does not exist");
    EXPECT_EQ(keys(), "[]");
    // Clearing an empty store still resolves true rather than rejecting.
    EXPECT_EQ(clear(), "true");
    EXPECT_EQ(call(&SecureStoragePlugin::getPlatform), "\"ios\"");
}

TEST_F(SecureStoragePluginTest, ALegacyEntryMovesWhenRead) {
    plantLegacy("old", "legacy value");
    // The first read finds only the legacy item and answers with its value.
    EXPECT_EQ(get("old"), "\"legacy value\"");
    // The same read removes the legacy item...
    EXPECT_EQ(stored(kLegacyService, "old"), "(none)");
    std::vector<KeychainItem> moved;
    // ...after writing it under "plr_sec" with the same accessibility that own writes use.
    ASSERT_EQ(keychain->copyMatching({.service = "plr_sec"}, KeychainMatchLimit::all, moved), errSecSuccess);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].attributes.accessible, KeychainAccessibility::afterFirstUnlock);
    EXPECT_EQ(moved[0].data, "legacy value");
    // The second read is served from the moved item.
    EXPECT_EQ(get("old"), "\"legacy value\"");
}

TEST_F(SecureStoragePluginTest, WithBothServicesTheOwnValueAnswersAndTheLegacyStays) {
    plantLegacy("k", "legacy");
    // set writes only the own service; the legacy item with the same key stays.
    EXPECT_EQ(set("k", "own"), "true");
    // When both services hold the key, the own item wins on read.
    EXPECT_EQ(get("k"), "\"own\"");
    EXPECT_EQ(stored(kLegacyService, "k"), "legacy");
}

TEST_F(SecureStoragePluginTest, ALegacyValueThatIsNoTextMovesAsBytes) {
    // The length constructor keeps the embedded zero byte, which a plain literal would cut off;
    // these bytes are not valid UTF-8.
    const std::string bytes("\xFF\xFE\x00\x01", 4);
    plantLegacy("binary", bytes);
    // A value that cannot be read as text answers as the empty string...
    EXPECT_EQ(get("binary"), "\"\"");
    // ...yet its raw bytes are moved unchanged, and the legacy copy is gone.
    EXPECT_EQ(stored("plr_sec", "binary"), bytes);
    EXPECT_EQ(stored(kLegacyService, "binary"), "(none)");
}

TEST_F(SecureStoragePluginTest, RemoveDeletesTheKeyFromBothServices) {
    plantLegacy("legacyOnly", "l");
    // Removing resolves true even when only the legacy service holds the key.
    EXPECT_EQ(remove("legacyOnly"), "true");
    EXPECT_EQ(stored(kLegacyService, "legacyOnly"), "(none)");

    plantLegacy("both", "l");
    set("both", "o");
    set("own", "o");
    EXPECT_EQ(remove("both"), "true");
    EXPECT_EQ(remove("own"), "true");
    // Removing a key deletes it from both services, so nothing is left of "both" or "own".
    EXPECT_EQ(keychain->itemCount(), 0u);
    // Once both services lack the key, remove rejects.
    EXPECT_EQ(remove("own"), "Item with given key does not exist");
}

TEST_F(SecureStoragePluginTest, ClearRemovesOwnItemsAndTheirLegacyCounterparts) {
    set("a", "1");
    set("b", "2");
    plantLegacy("a", "legacy a");
    // "a" has a legacy counterpart; "unrelated" exists only under the legacy service.
    plantLegacy("unrelated", "kept");
    EXPECT_EQ(clear(), "true");
    EXPECT_EQ(keys(), "[]");
    EXPECT_EQ(stored(kLegacyService, "a"), "(none)");
    // A legacy entry with no own item under its key survives clear.
    EXPECT_EQ(stored(kLegacyService, "unrelated"), "kept");
}

// A legacy value the app replaced must never come back: its key's own item stays.
TEST_F(SecureStoragePluginTest, ClearKeepsAnOwnItemWhoseLegacyCounterpartCouldNotGo) {
    set("a", "new");
    set("b", "other");
    plantLegacy("a", "OLD");
    // Only the next remove fails, here the removal of a's legacy counterpart.
    keychain->injectStatusOnce(KeychainOperation::remove, errSecInteractionNotAllowed);
    EXPECT_EQ(clear(), "error");
    // "b" is gone, but a's own item stays; had it gone, a later get would move "OLD" back in.
    EXPECT_EQ(keys(), "[a]");
    EXPECT_EQ(get("a"), "\"new\"");
    EXPECT_EQ(stored(kLegacyService, "a"), "OLD");
    // With the injected status used up, a second clear removes both a's own item and its legacy
    // counterpart.
    EXPECT_EQ(clear(), "true");
    EXPECT_EQ(keychain->itemCount(), 0u);
}

// One injected failure per case; legacy entries survive every failed call.
TEST_F(SecureStoragePluginTest, KeychainFailuresAnswerTheStoresMessages) {
    struct Case {
        const char* name;
        KeychainOperation failing;
        std::function<void(SecureStoragePluginTest&)> arrange;
        std::function<std::string(SecureStoragePluginTest&)> act;
        std::string answer;
        // "(none)" when no legacy item of "k" should be left.
        std::string legacyAfter;  // the legacy item of "k" afterwards
    };
    auto plant = [](SecureStoragePluginTest& t) { t.plantLegacy("k", "legacy"); };
    // Gives "k" both an own item and a legacy one, so a read must choose between them.
    auto plantAndOwn = [](SecureStoragePluginTest& t) {
        t.plantLegacy("k", "legacy");
        t.set("k", "own");
    };
    const std::vector<Case> cases = {
        {"set: write", KeychainOperation::add, [](auto&) {}, [](auto& t) { return t.set("k", "v"); }, "error", "(none)"},
        {"get: migration write", KeychainOperation::add, plant, [](auto& t) { return t.get("k"); }, "error", "legacy"},
        {"get: migration removal", KeychainOperation::remove, plant, [](auto& t) { return t.get("k"); }, "error",
         "legacy"},
        {"get: lookup", KeychainOperation::copy, plantAndOwn, [](auto& t) { return t.get("k"); }, "error", "legacy"},
        {"remove: legacy removal", KeychainOperation::remove, plant, [](auto& t) { return t.remove("k"); },
         "Remove failed", "legacy"},
        {"remove: lookup", KeychainOperation::copy, plant, [](auto& t) { return t.remove("k"); }, "Remove failed",
         "legacy"},
        {"keys: query", KeychainOperation::copy, plantAndOwn, [](auto& t) { return t.keys(); }, "error", "legacy"},
        {"clear: legacy removal", KeychainOperation::remove, plantAndOwn, [](auto& t) { return t.clear(); }, "error",
         "legacy"},
        {"clear: listing", KeychainOperation::copy, plantAndOwn, [](auto& t) { return t.clear(); }, "error",
         "legacy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears items left by the previous case before arranging this one.
        keychain->deleteMatching({});
        c.arrange(*this);
        // The failure is injected after arrange, so the arrange step's own adds and removes never
        // meet it.
        keychain->injectStatusOnce(c.failing, errSecInteractionNotAllowed);
        EXPECT_EQ(c.act(*this), c.answer);
        EXPECT_EQ(stored(kLegacyService, "k"), c.legacyAfter);
        // The injection is reset even if act never reached that operation, so an unused failure
        // cannot spill into the next case.
        keychain->injectStatus(c.failing, std::nullopt);
    }
    // A failed lookup never lets the legacy value replace the own one.
    keychain->deleteMatching({});
    plantAndOwn(*this);
    keychain->injectStatusOnce(KeychainOperation::copy, errSecInteractionNotAllowed);
    get("k");
    EXPECT_EQ(get("k"), "\"own\"");
}

TEST_F(SecureStoragePluginTest, WithoutAKeychainEveryCallFails) {
    // With no keychain installed, remove answers with its own message while the other calls answer
    // "error".
    setCurrentKeychain(nullptr);
    EXPECT_EQ(set("k", "v"), "error");
    EXPECT_EQ(get("k"), "error");
    EXPECT_EQ(remove("k"), "Remove failed");
    EXPECT_EQ(clear(), "error");
}

}  // namespace
