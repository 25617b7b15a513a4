// The preferences plugin over user defaults of the test's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/foundation/FaultInjectingFileSystem.h"
#include "platform/foundation/UserDefaults.h"
#include "plugins/device/preferences/PreferencesPlugin.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

// Each test installs its own UserDefaults as the standard instance and uninstalls it in the
// destructor, so no test sees another's entries. Members are built in declaration order, host
// before plugin, so host.host exists when the plugin takes it. The constructor body runs after all
// members, plugin included, so setStandard takes effect only once the plugin exists.
class PreferencesPluginTest : public ::testing::Test {
protected:
    TestHost host;
    // Tests read this store directly to see exactly what the plugin wrote; several replace it and
    // call setStandard again to start a case from nothing.
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
    PreferencesPlugin plugin{host.host.get(), "PreferencesPlugin", "Preferences"};

    PreferencesPluginTest() { UserDefaults::setStandard(defaults); }
    ~PreferencesPluginTest() override { UserDefaults::setStandard(nullptr); }

    // The answer is read as soon as the method returns, so this helper suits only methods that
    // answer before returning, as every preferences method here does.
    BridgeCallAnswer run(void (PreferencesPlugin::*method)(const CallPtr&), BridgeObject options = {}) {
        auto [call, sink] = host.makeCall("m", std::move(options));
        (plugin.*method)(call);
        return sink->single();
    }
    // The answer's data of a method that must resolve.
    BridgeObject resolved(void (PreferencesPlugin::*method)(const CallPtr&), BridgeObject options = {}) {
        auto answer = run(method, std::move(options));
        EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::resolved) << answer.message;
        // value_or yields an empty object when the answer carries no data, so callers can index
        // the result even after a failed expectation.
        return answer.data.value_or(BridgeObject{});
    }
    void set(const std::string& key, const std::string& value) {
        resolved(&PreferencesPlugin::set, {{"key", key}, {"value", value}});
    }
    // An absent key reads as BridgeValue(), the null value, which tests compare against directly.
    BridgeValue get(const std::string& key) { return resolved(&PreferencesPlugin::get, {{"key", key}})["value"]; }
    // Names come back without the group prefix: a key stored as "PelloraStorage.a" is listed as
    // "a".
    BridgeValue keys() { return resolved(&PreferencesPlugin::keys)["keys"]; }
    void configure(BridgeObject options) { resolved(&PreferencesPlugin::configure, std::move(options)); }
};

// Builds an array of text values from C strings, for comparing key lists and migrate answers.
BridgeArray texts(std::initializer_list<const char*> items) { return BridgeArray(items.begin(), items.end()); }

// Built with no host, only to read its table; the method order is compared exactly, not as a set.
TEST(PreferencesPluginTable, PublishesItsNamesAndMethods) {
    auto exported = PreferencesPlugin().exportedPlugin();
    EXPECT_EQ(exported.identifier, "PreferencesPlugin");
    EXPECT_EQ(exported.jsName, "Preferences");
    std::vector<std::string> names;
    for (const auto& m : exported.pluginMethods) names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"configure", "get", "set", "remove", "keys", "clear", "migrate",
                                               "removeOld"}));
}

// The group picks the prefix joined to every key with a dot. An absent or non-text group gives the
// default "PelloraStorage." prefix, exactly "NativeStorage" gives no prefix, another letter case
// is just a named group, and the empty text gives a bare dot, so "a" is stored as ".a". In every
// case keys() and get() see the plain name "a".
TEST_F(PreferencesPluginTest, GroupDecidesWhereKeysAreStored) {
    struct Case {
        const char* name;
        BridgeObject options;
        const char* storedKey;
    } cases[] = {
        {"absent", {}, "PelloraStorage.a"},
        {"not a text", {{"group", 3}}, "PelloraStorage.a"},
        {"NativeStorage", {{"group", "NativeStorage"}}, "a"},
        {"other case is a named group", {{"group", "nativestorage"}}, "nativestorage.a"},
        {"empty", {{"group", ""}}, ".a"},
        {"named", {{"group", "Notes"}}, "Notes.a"},
    };
    for (const auto& c : cases) {
        // A fresh store per case, installed before configure, so the whole-domain comparison below
        // sees only this case's single write.
        defaults = std::make_shared<UserDefaults>();
        UserDefaults::setStandard(defaults);
        configure(c.options);
        set("a", "x");
        EXPECT_EQ(defaults->applicationDomain(), (BridgeObject{{c.storedKey, "x"}})) << c.name;
        EXPECT_EQ(keys(), BridgeValue(texts({"a"}))) << c.name;
        EXPECT_EQ(get("a"), BridgeValue("x")) << c.name;
    }
}

// set with no value or a null value stores the empty text, not nothing. remove of a key never set
// still resolves, and afterwards only "odd" is left.
TEST_F(PreferencesPluginTest, GetSetRemoveAndTheirDefaults) {
    EXPECT_EQ(get("never"), BridgeValue());
    resolved(&PreferencesPlugin::set, {{"key", "empty"}});
    resolved(&PreferencesPlugin::set, {{"key", "odd"}, {"value", nullptr}});
    EXPECT_EQ(get("empty"), BridgeValue(""));
    EXPECT_EQ(get("odd"), BridgeValue(""));
    resolved(&PreferencesPlugin::remove, {{"key", "empty"}});
    resolved(&PreferencesPlugin::remove, {{"key", "never"}});
    EXPECT_EQ(get("empty"), BridgeValue());
    EXPECT_EQ(keys(), BridgeValue(texts({"odd"})));
}

// Nine combinations: each of get, set and remove with a missing, numeric or null key; each is
// rejected the same way with no code.
TEST_F(PreferencesPluginTest, KeyIsRequired) {
    for (auto method : {&PreferencesPlugin::get, &PreferencesPlugin::set, &PreferencesPlugin::remove}) {
        for (const auto& options : {BridgeObject{}, BridgeObject{{"key", 1}}, BridgeObject{{"key", nullptr}}}) {
            auto answer = run(method, options);
            EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::rejected);
            EXPECT_EQ(answer.message, "Must provide a key");
            EXPECT_FALSE(answer.code);
        }
    }
    // No rejected call wrote anything along the way.
    EXPECT_TRUE(defaults->applicationDomain().empty());
}

// Stored as the empty text, a value of another type would replace what the
// key held: it is refused and every entry stays as it was.
TEST_F(PreferencesPluginTest, AValueThatIsNoTextIsRefusedAndTheStoredOneStays) {
    set("units", "metric");
    // One value of each non-text kind: integer, real, boolean, array and object.
    const BridgeValue values[] = {BridgeValue(5), BridgeValue(0.5), BridgeValue(true), BridgeValue(BridgeArray{"x"}),
                                  BridgeValue(BridgeObject{{"system", "imperial"}})};
    for (const auto& value : values) {
        // Tried both on a key that already holds text and on an unused one, so a refused set
        // neither overwrites nor creates.
        for (const char* key : {"units", "new"}) {
            auto answer = run(&PreferencesPlugin::set, {{"key", key}, {"value", value}});
            EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::rejected) << key;
            EXPECT_EQ(answer.message, "Must provide a value as text");
            EXPECT_FALSE(answer.code);
        }
    }
    EXPECT_EQ(defaults->applicationDomain(), (BridgeObject{{"PelloraStorage.units", "metric"}}));
    // A key that is no text is refused first, as before.
    EXPECT_EQ(run(&PreferencesPlugin::set, {{"key", 1}, {"value", 1}}).message, "Must provide a key");
}

// These entries sit in the registration domain, never written by the plugin, and get still reads
// them. Numbers come back as their text, 3 as "3" and 0.5 as "0.5"; a boolean or an array reads as
// no value.
TEST_F(PreferencesPluginTest, ValuesThatAreNotTextsReadAsTextOrNothing) {
    defaults->setRegistrationDomain({{"PelloraStorage.count", 3},
                                     {"PelloraStorage.ratio", 0.5},
                                     {"PelloraStorage.flag", true},
                                     {"PelloraStorage.list", BridgeArray{"a"}}});
    EXPECT_EQ(get("count"), BridgeValue("3"));
    EXPECT_EQ(get("ratio"), BridgeValue("0.5"));
    EXPECT_EQ(get("flag"), BridgeValue());
    EXPECT_EQ(get("list"), BridgeValue());
}

// With no prefix, keys lists entries from the global, registration and application domains alike;
// the expected list is in byte order, upper case before lower.
TEST_F(PreferencesPluginTest, NativeStorageSeesEveryDomainButClearsOnlyTheAppsEntries) {
    defaults->setGlobalDomain({{"DeviceLocale", "en_GB"}});
    defaults->setRegistrationDomain({{"welcomeShown", "no"}});
    // UserDefaults::set takes the value first and the key second: this stores "n" under
    // "PelloraStorage.note", which is listed whole because no prefix is stripped.
    defaults->set("n", "PelloraStorage.note");
    configure({{"group", "NativeStorage"}});
    set("a", "1");
    EXPECT_EQ(keys(), BridgeValue(texts({"DeviceLocale", "PelloraStorage.note", "a", "welcomeShown"})));
    // clear removes only application-domain entries, the prefixed one included; global and
    // registration entries remain visible.
    resolved(&PreferencesPlugin::clear);
    EXPECT_TRUE(defaults->applicationDomain().empty());
    EXPECT_EQ(keys(), BridgeValue(texts({"DeviceLocale", "welcomeShown"})));
}

// "a" is written in the default group and "b" in "Other"; clear under "Other" removes only
// "Other.b", and reconfiguring with no options returns to the default group, where "a" is still
// read.
TEST_F(PreferencesPluginTest, ClearKeepsOtherGroups) {
    set("a", "1");
    configure({{"group", "Other"}});
    set("b", "2");
    resolved(&PreferencesPlugin::clear);
    EXPECT_EQ(defaults->applicationDomain(), (BridgeObject{{"PelloraStorage.a", "1"}}));
    configure({});
    EXPECT_EQ(get("a"), BridgeValue("1"));
}

// Legacy entries are keys starting with "_plr_". migrate copies each under the current prefix with
// the rest of its name, unless a text already sits there, in which case it is reported as existing
// and left alone. A stored non-text target counts as absent and is overwritten; a non-text legacy
// value is copied as text, 5 as "5" and true as "". Legacy entries themselves always stay. With no
// prefix, "_plr_" alone migrates to the empty key.
TEST_F(PreferencesPluginTest, MigrateCopiesLegacyEntriesIntoTheGroup) {
    struct Case {
        const char* name;
        BridgeObject before;
        BridgeObject group;
        BridgeObject answer;
        BridgeObject after;
    } cases[] = {
        {"no legacy entries", {{"PelloraStorage.a", "1"}}, {},
         {{"migrated", BridgeArray{}}, {"existing", BridgeArray{}}}, {{"PelloraStorage.a", "1"}}},
        {"one new, one existing",
         {{"_plr_a", "1"}, {"_plr_b", "2"}, {"PelloraStorage.b", "9"}},
         {},
         {{"migrated", texts({"a"})}, {"existing", texts({"b"})}},
         {{"_plr_a", "1"}, {"_plr_b", "2"}, {"PelloraStorage.a", "1"}, {"PelloraStorage.b", "9"}}},
        {"a stored non-text is overwritten; a non-text legacy value migrates as empty",
         {{"_plr_a", 5}, {"_plr_b", true}, {"PelloraStorage.b", BridgeArray{}}},
         {},
         {{"migrated", texts({"a", "b"})}, {"existing", BridgeArray{}}},
         {{"_plr_a", 5}, {"_plr_b", true}, {"PelloraStorage.a", "5"}, {"PelloraStorage.b", ""}}},
        {"into the current group", {{"_plr_x", "1"}}, {{"group", "G"}},
         {{"migrated", texts({"x"})}, {"existing", BridgeArray{}}}, {{"_plr_x", "1"}, {"G.x", "1"}}},
        {"no prefix: each legacy entry finds itself absent or present",
         {{"_plr_x", "1"}, {"x", "7"}, {"_plr_", "0"}},
         {{"group", "NativeStorage"}},
         {{"migrated", texts({""})}, {"existing", texts({"x"})}},
         {{"_plr_", "0"}, {"_plr_x", "1"}, {"x", "7"}, {"", "0"}}},
    };
    for (const auto& c : cases) {
        defaults = std::make_shared<UserDefaults>();
        UserDefaults::setStandard(defaults);
        // Value first, key second, as UserDefaults::set takes them.
        for (const auto& [key, value] : c.before) defaults->set(value, key);
        configure(c.group);
        // Names are reported bare, without prefix, under "migrated" and "existing".
        EXPECT_EQ(resolved(&PreferencesPlugin::migrate), c.answer) << c.name;
        EXPECT_EQ(defaults->applicationDomain(), c.after) << c.name;
    }
}

// removeOld deletes application keys that start with "_plr_", "_plr_" itself included, whatever
// group is configured. "PelloraStorage._plr_b" has the text only after a prefix and "_plrx" lacks
// the second underscore, so both stay; the global-domain entry is untouched.
TEST_F(PreferencesPluginTest, RemoveOldRemovesEveryLegacyEntryWhateverTheGroup) {
    for (const char* key : {"_plr_", "_plr_a", "PelloraStorage._plr_b", "_plrx"}) defaults->set("v", key);
    defaults->setGlobalDomain({{"_plr_global", "v"}});
    configure({{"group", "Other"}});
    resolved(&PreferencesPlugin::removeOld);
    EXPECT_EQ(defaults->applicationDomain(), (BridgeObject{{"PelloraStorage._plr_b", "v"}, {"_plrx", "v"}}));
    EXPECT_EQ(defaults->globalDomain(), (BridgeObject{{"_plr_global", "v"}}));
}

// configure installs a new store for later calls, but an object already taken keeps its own
// configuration and still writes with the old prefix.
TEST_F(PreferencesPluginTest, AStoreInUseSurvivesAConfigure) {
    auto before = plugin.currentPreferences();
    configure({{"group", "Next"}});
    EXPECT_EQ(before->configuration.group.prefix(), "PelloraStorage.");
    EXPECT_EQ(plugin.currentPreferences()->configuration.group.prefix(), "Next.");
    // Value first again: this stores "still" under "k", which the old store prefixes to
    // "PelloraStorage.k".
    before->set("still", "k");
    EXPECT_EQ(defaults->string("PelloraStorage.k"), "still");
}

// For each change: a fresh file-backed store is seeded, then every write fails with ENOSPC. The
// call must be rejected with the system's text for that error, and the in-memory entries must be
// left as they were.
TEST_F(PreferencesPluginTest, AChangeThatCannotBeWrittenIsRejectedAndUndone) {
    // The process id keeps separate test processes from sharing one folder.
    const auto folder = std::filesystem::temp_directory_path() / ("preferences-test-" + std::to_string(::getpid()));
    // Cleared first so a folder left by an earlier run cannot seed the store.
    std::filesystem::remove_all(folder);
    const auto file = folder / "UserDefaults.json";
    auto files = std::make_shared<FaultInjectingFileSystem>();
    // The fault-injecting file system is current for as long as scope lives.
    ScopedCurrentFileSystem scope(files);
    // A legacy entry is included so migrate and removeOld have something to change too.
    const BridgeObject before{{"PelloraStorage.a", "old"}, {"_plr_x", "1"}};
    const std::pair<void (PreferencesPlugin::*)(const CallPtr&), BridgeObject> changes[] = {
        {&PreferencesPlugin::set, {{"key", "a"}, {"value", "new"}}},
        {&PreferencesPlugin::set, {{"key", "b"}, {"value", "added"}}},
        {&PreferencesPlugin::remove, {{"key", "a"}}},
        {&PreferencesPlugin::clear, {}},
        {&PreferencesPlugin::migrate, {}},
        {&PreferencesPlugin::removeOld, {}},
    };
    for (std::size_t row = 0; row < std::size(changes); ++row) {
        std::filesystem::remove_all(folder);
        defaults = std::make_shared<UserDefaults>(file);
        UserDefaults::setStandard(defaults);
        // Seeded before any fault is injected, so these writes reach the file.
        defaults->batch([&] {
            for (const auto& [key, value] : before) defaults->set(value, key);
        });
        // The fault is set to apply to later write calls as well, not just the next one.
        files->inject(FileFault(FileOperation::write, ENOSPC).andLaterCalls());
        const auto answer = run(changes[row].first, changes[row].second);
        EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::rejected) << "row " << row;
        EXPECT_EQ(answer.message, "Could not save the preferences: No space left on device") << "row " << row;
        EXPECT_EQ(answer.code, std::nullopt) << "row " << row;
        EXPECT_EQ(defaults->applicationDomain(), before) << "row " << row;

        // Once the disk takes writes again the next change is kept, and only it.
        files->clearFaults();
        set("c", "later");
        BridgeObject after = before;
        after["PelloraStorage.c"] = "later";
        // A second UserDefaults on the same file reads what is on disk, so this shows the refused
        // change never reached the file, not even with the later successful write.
        EXPECT_EQ(UserDefaults(file).applicationDomain(), after) << "row " << row;
    }
    // Removes the last row's folder.
    std::filesystem::remove_all(folder);
}

}  // namespace
