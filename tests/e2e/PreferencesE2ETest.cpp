// Preferences over the transport: groups, foreign domains set with
// sim/defaults, legacy entries, values that outlive the program, and writes
// the disk refuses.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/ProgramHarness.h"

namespace {

using json = nlohmann::json;

// Runs each test's programs on the fixture's device root, so a program started later reads what an
// earlier one left on disk.
class PreferencesE2E : public DeviceRootTest {
protected:
    PreferencesE2E() : DeviceRootTest("pellora-preferences-e2e-") {}

    ProgramHarness& start() {
        return startOnRoot();
    }
    // The file where the application's defaults are kept under the device root.
    std::filesystem::path defaultsFile() const { return root_ / "device/home/Library/Preferences/UserDefaults.json"; }
};

TEST_F(PreferencesE2E, ValuesSurviveARestartButTheGroupDoesNot) {
    auto& first = start();
    EXPECT_EQ(first.call("Preferences.set", {{"key", "a"}, {"value", "x"}})["result"], json::object());
    // From here the group Notes prefixes the keys, so b is stored as Notes.b while a, set before,
    // is PelloraStorage.a.
    first.call("Preferences.configure", {{"group", "Notes"}});
    first.call("Preferences.set", {{"key", "b"}, {"value", "y"}});
    // A key that is a number counts as no key.
    EXPECT_EQ(first.call("Preferences.get", {{"key", 3}})["error"]["message"], "Must provide a key");
    first.closeInput();
    EXPECT_EQ(first.waitForExit(), 0);

    auto& second = start();
    EXPECT_EQ(second.call("Preferences.get", {{"key", "a"}})["result"], (json{{"value", "x"}}));
    // The second program is back on the default group, so b looks for PelloraStorage.b and finds
    // nothing: the stored value lasts, the group setting does not.
    EXPECT_EQ(second.call("Preferences.get", {{"key", "b"}})["result"], (json{{"value", nullptr}}));
    EXPECT_EQ(second.call("sim/defaults")["result"]["application"],
              (json{{"PelloraStorage.a", "x"}, {"Notes.b", "y"}}));
}

// A value that is no text is refused: the stored one stays, on disk too.
TEST_F(PreferencesE2E, AValueThatIsNoTextIsRefusedAndTheStoredValueStays) {
    auto& program = start();
    ASSERT_EQ(program.call("Preferences.set", {{"key", "units"}, {"value", "metric"}})["result"], json::object());
    // An object, an array, a whole number, a fraction and a boolean: each is refused, whether the
    // key already holds a value or not.
    const json values[] = {json{{"system", "imperial"}}, json{"imperial"}, 2, 0.5, false};
    for (const auto& value : values) {
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(rejection(program.call("Preferences.set", {{"key", "units"}, {"value", value}})),
                  "Must provide a value as text");
        EXPECT_EQ(rejection(program.call("Preferences.set", {{"key", "other"}, {"value", value}})),
                  "Must provide a value as text");
        EXPECT_EQ(program.call("Preferences.get", {{"key", "units"}})["result"], (json{{"value", "metric"}}));
        EXPECT_EQ(program.call("Preferences.get", {{"key", "other"}})["result"], (json{{"value", nullptr}}));
    }
    // Absent and null store the empty text.
    program.call("Preferences.set", {{"key", "absent"}});
    program.call("Preferences.set", {{"key", "null"}, {"value", nullptr}});
    EXPECT_EQ(program.call("Preferences.get", {{"key", "absent"}})["result"], (json{{"value", ""}}));
    EXPECT_EQ(program.call("Preferences.get", {{"key", "null"}})["result"], (json{{"value", ""}}));
    program.closeInput();
    EXPECT_EQ(program.waitForExit(), 0);
    // Read from disk after the exit: only the accepted values are in the file, and refused keys
    // such as other never reach it.
    EXPECT_EQ(json::parse(fileContent(defaultsFile())),
              (json{{"PelloraStorage.absent", ""}, {"PelloraStorage.null", ""}, {"PelloraStorage.units", "metric"}}));
}

TEST_F(PreferencesE2E, NativeStorageListsForeignKeysAndClearsOnlyTheAppsOwn) {
    auto& program = start();
    // sim/defaults fills the global and registration domains and answers with all three; the
    // application's own domain starts empty.
    auto domains = program.call("sim/defaults", {{"global", {{"DeviceLocale", "en_GB"}}},
                                                 {"registration", {{"theme", "dark"}}}})["result"];
    EXPECT_EQ(domains, (json{{"application", json::object()},
                             {"global", {{"DeviceLocale", "en_GB"}}},
                             {"registration", {{"theme", "dark"}}}}));
    // With the NativeStorage group keys take no prefix, so get reads theme from the registration
    // domain and keys lists the three domains merged and sorted.
    program.call("Preferences.configure", {{"group", "NativeStorage"}});
    program.call("Preferences.set", {{"key", "a"}, {"value", "1"}});
    EXPECT_EQ(program.call("Preferences.get", {{"key", "theme"}})["result"], (json{{"value", "dark"}}));
    EXPECT_EQ(program.call("Preferences.keys")["result"], (json{{"keys", {"DeviceLocale", "a", "theme"}}}));
    // clear removes only a from the application's domain; the global and registration keys stay.
    program.call("Preferences.clear");
    EXPECT_EQ(program.call("Preferences.keys")["result"], (json{{"keys", {"DeviceLocale", "theme"}}}));
    // A domain must be given as an object, so the text x is refused.
    EXPECT_TRUE(program.call("sim/defaults", {{"global", "x"}}).contains("error"));
}

TEST_F(PreferencesE2E, LegacyEntriesMigrateAndGo) {
    std::filesystem::create_directories(defaultsFile().parent_path());
    // Two entries under the _plr_ prefix, and b already present under the current prefix with
    // another value.
    std::ofstream(defaultsFile()) << json{{"_plr_a", "1"}, {"_plr_b", "2"}, {"PelloraStorage.b", "9"}}.dump();
    auto& program = start();
    // migrate copies a, which is new, and reports b as existing, keeping its stored 9 over the
    // legacy 2.
    EXPECT_EQ(program.call("Preferences.migrate")["result"], (json{{"migrated", {"a"}}, {"existing", {"b"}}}));
    EXPECT_EQ(program.call("Preferences.get", {{"key", "b"}})["result"], (json{{"value", "9"}}));
    // removeOld deletes the _plr_ entries, so a second migrate finds nothing to move or report.
    program.call("Preferences.removeOld");
    EXPECT_EQ(program.call("sim/defaults")["result"]["application"],
              (json{{"PelloraStorage.a", "1"}, {"PelloraStorage.b", "9"}}));
    EXPECT_EQ(program.call("Preferences.migrate")["result"], (json{{"migrated", json::array()}, {"existing", json::array()}}));
}

TEST_F(PreferencesE2E, ADamagedFileIsKeptAndNotOverwritten) {
    std::filesystem::create_directories(defaultsFile().parent_path());
    // A JSON object missing its closing brace, which cannot be parsed.
    std::ofstream(defaultsFile()) << "{\"PelloraStorage.a\": \"x\"";
    auto& program = start();
    // The damaged content yields no keys; the file is set aside with a .damaged suffix, named on
    // standard error, and a new write goes to a fresh file read by the next start.
    EXPECT_EQ(program.call("Preferences.keys")["result"], (json{{"keys", json::array()}}));
    program.call("Preferences.set", {{"key", "b"}, {"value", "y"}});
    program.closeInput();
    EXPECT_EQ(program.waitForExit(), 0);
    std::ifstream damaged(defaultsFile().string() + ".damaged");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(damaged), {}), "{\"PelloraStorage.a\": \"x\"");
    EXPECT_NE(program.standardError().find("UserDefaults.json.damaged"), std::string::npos);
    EXPECT_EQ(start().call("Preferences.get", {{"key", "b"}})["result"], (json{{"value", "y"}}));
}

TEST_F(PreferencesE2E, AWriteTheDiskRefusesIsRejectedAndUndone) {
    namespace fs = std::filesystem;
    auto& first = start();
    EXPECT_EQ(first.call("Preferences.set", {{"key", "kept"}, {"value", "1"}})["result"], json::object());
    // A file where the defaults' folder was: every write fails while it is there.
    const fs::path folder = defaultsFile().parent_path();
    const fs::path aside = folder.string() + ".aside";
    fs::rename(folder, aside);
    std::ofstream(folder) << "in the way";

    // Each change is refused: a new key, changing an existing one, removing it and clearing all.
    const std::pair<const char*, json> refused[] = {
        {"set", {{"key", "lost"}, {"value", "2"}}},
        {"set", {{"key", "kept"}, {"value", "changed"}}},
        {"remove", {{"key", "kept"}}},
        {"clear", json::object()},
    };
    for (const auto& [method, params] : refused) {
        const json answer = first.call(std::string("Preferences.") + method, params);
        EXPECT_EQ(answer["error"]["message"], "Could not save the preferences: " +
                                                  std::make_error_code(std::errc::not_a_directory).message())
            << method << ": " << answer;
        // After each refused write the kept value is unchanged in memory as well as on disk.
        EXPECT_EQ(first.call("sim/defaults")["result"]["application"], (json{{"PelloraStorage.kept", "1"}})) << method;
    }
    EXPECT_EQ(first.call("Preferences.get", {{"key", "lost"}})["result"], (json{{"value", nullptr}}));

    // With the folder back, writes work again, and the next program sees only kept and later, none
    // of the refused changes.
    fs::remove(folder);
    fs::rename(aside, folder);
    EXPECT_EQ(first.call("Preferences.set", {{"key", "later"}, {"value", "3"}})["result"], json::object());
    first.closeInput();
    EXPECT_EQ(first.waitForExit(), 0);

    auto& second = start();
    EXPECT_EQ(second.call("sim/defaults")["result"]["application"],
              (json{{"PelloraStorage.kept", "1"}, {"PelloraStorage.later", "3"}}));
}

}  // namespace
