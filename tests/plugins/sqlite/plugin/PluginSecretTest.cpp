// Encryption secret methods: configuration, option types, the check of a
// passphrase, set, change and clear, and the biometric gate of a change.
#include <filesystem>

#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "plugins/sqlite/engine/secret/DatabaseStateProbe.h"
#include "plugins/sqlite/engine/secret/UtilsSecret.h"
#include "tests/plugins/sqlite/plugin/PluginTestSupport.h"

namespace {

using plugin_test::PluginFixture;
namespace fs = std::filesystem;

// Begins with the keychain prefix "app" given in encryptedSettings, so the passphrase the plugin
// stores and reads is found under this account.
constexpr const char* kAccount = "app_PelloraSQLitePlugin";

BridgeObject encryptedSettings() { return {{"iosIsEncryption", true}, {"iosKeychainPrefix", "app"}}; }

// Helpers read boolean results, list registry keys (one per open connection, such as "RW_plain"),
// and drive a change whose answer can arrive after the call returns.
class PluginSecretTest : public PluginFixture {
protected:
    bool resultOf(const std::string& method, BridgeObject options = {}) {
        return *resolved(method, std::move(options)).at("result").getBool();
    }

    std::vector<std::string> keys() const { return manager()->registryKeys(); }

    // A change whose answer may come later: every answer it got once the check has replied.
    std::vector<BridgeCallAnswer> changeSecret(const std::string& passphrase, const std::string& oldPassphrase) {
        // The sink collects every answer the call receives. Returning all of them lets tests
        // assert that exactly one answer came.
        auto [bridgeCall, sink] =
            host->makeCall("changeEncryptionSecret", {{"passphrase", passphrase}, {"oldpassphrase", oldPassphrase}});
        EXPECT_TRUE(plugin->invokeMethod("changeEncryptionSecret", bridgeCall));
        // The biometric stub's replies are awaited first, then queued clock work is run, so a
        // deferred answer has been delivered before the sink is read.
        biometrics->waitForReplies();
        clock.drain();
        return sink->answers();
    }

    DatabaseState stateOf(const std::string& fileName) const {
        // Probes the file in the "Documents" folder with the test account, so the expected state
        // reflects which key now opens it.
        return UtilsSQLCipher::probeDatabaseState("Documents", fileName, kAccount, GlobalSQLite{});
    }
};

// With encryption off in the settings, all five secret methods are refused. The open "plain"
// connection stays registered.
TEST_F(PluginSecretTest, WithoutEncryptionEverySecretOperationIsRefused) {
    makePlugin({{"iosIsEncryption", false}, {"iosKeychainPrefix", "app"}});
    openDatabase("plain");
    struct Case {
        const char* method;
        BridgeObject options;
        const char* message;
    } cases[] = {
        {"isSecretStored", {}, "IsSecretStored: No Encryption set in pellora.config"},
        {"setEncryptionSecret", {{"passphrase", "p"}}, "SetEncryptionSecret: No Encryption set in pellora.config"},
        {"changeEncryptionSecret", {{"passphrase", "p"}, {"oldpassphrase", "o"}},
         "ChangeEncryptionSecret: No Encryption set in pellora.config"},
        {"clearEncryptionSecret", {}, "ClearEncryptionSecret: No Encryption set in pellora.config"},
        {"checkEncryptionSecret", {{"passphrase", "p"}}, "CheckEncryptionSecret: No Encryption set in pellora.config"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.method, c.options), c.message) << c.method;
    EXPECT_EQ(keys(), std::vector<std::string>{"RW_plain"}) << "a refused operation closes nothing";
    EXPECT_FALSE(resultOf("isInConfigEncryption"));
    EXPECT_FALSE(resultOf("isInConfigBiometricAuth"));
}

// A passphrase given as a number, boolean or array is refused exactly like a missing one. The new
// passphrase is checked before the old one.
TEST_F(PluginSecretTest, OptionsOfAnotherTypeCountAsMissing) {
    makePlugin(encryptedSettings());
    openDatabase("plain");
    struct Case {
        const char* method;
        BridgeObject options;
        const char* message;
    } cases[] = {
        {"setEncryptionSecret", {}, "SetEncryptionSecret: Must provide a passphrase"},
        {"setEncryptionSecret", {{"passphrase", 5}}, "SetEncryptionSecret: Must provide a passphrase"},
        {"changeEncryptionSecret", {{"oldpassphrase", "o"}}, "ChangeEncryptionSecret: Must provide a passphrase"},
        {"changeEncryptionSecret", {{"passphrase", "p"}}, "ChangeEncryptionSecret: Must provide the old passphrase"},
        {"changeEncryptionSecret", {{"passphrase", "p"}, {"oldpassphrase", BridgeArray{}}},
         "ChangeEncryptionSecret: Must provide the old passphrase"},
        {"checkEncryptionSecret", {{"passphrase", true}}, "CheckEncryptionSecret: Must provide a passphrase"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.method, c.options), c.message) << c.method;
    EXPECT_EQ(keys(), std::vector<std::string>{"RW_plain"});
}

TEST_F(PluginSecretTest, ConfigurationQueriesNeedNoManager) {
    makePlugin(plugin_test::encryptedWithBiometrics());
    EXPECT_TRUE(resultOf("isInConfigEncryption"));
    EXPECT_TRUE(resultOf("isInConfigBiometricAuth"));
    // With false as makePlugin's second argument, encryption reads as off despite the settings,
    // and isSecretStored reports the plugin as not loaded.
    makePlugin(encryptedSettings(), false);
    EXPECT_FALSE(resultOf("isInConfigEncryption"));
    EXPECT_EQ(outcome("isSecretStored"), "IsSecretStored: Plugin not loaded");
}

TEST_F(PluginSecretTest, CheckComparesWithTheStoredPassphraseAfterClosingEveryConnection) {
    makePlugin(encryptedSettings());
    EXPECT_EQ(outcome("checkEncryptionSecret", {{"passphrase", "first"}}),
              "CheckEncryptionSecret: no passphrase stored in keychain");
    ASSERT_EQ(outcome("setEncryptionSecret", {{"passphrase", "first"}}), "resolved");
    struct Case {
        const char* passphrase;
        bool matches;
    } cases[] = {{"first", true}, {"First", false}, {"first ", false}, {"", false}};
    for (const auto& c : cases) {
        // Both connections are reopened each pass, so every check is seen closing them, including
        // the empty-passphrase refusal.
        openDatabase("one");
        openDatabase("two");
        auto answer = call("checkEncryptionSecret", {{"passphrase", c.passphrase}});
        if (*c.passphrase == '\0') {
            EXPECT_EQ(answer.message, "CheckEncryptionSecret: passphrase must not be empty");
        } else {
            EXPECT_EQ(answer.data, (BridgeObject{{"result", c.matches}})) << c.passphrase;
        }
        EXPECT_TRUE(keys().empty()) << c.passphrase;
    }
}

TEST_F(PluginSecretTest, SetRekeysFilesOnTheGlobalPassphraseAndClearForgetsTheSecret) {
    // One file is keyed with the global secret and one is not. After set, only the globally keyed
    // file moves to the stored secret, and the other stays unencrypted.
    engine_test::makeDatabaseFile(documents() / "globalSQLite.db", "global");
    engine_test::makeDatabaseFile(documents() / "plainSQLite.db", "");
    BridgeObject settings = encryptedSettings();
    settings["iosGlobalSecret"] = "global";
    makePlugin(settings);

    openDatabase("open");
    EXPECT_FALSE(resultOf("isSecretStored"));
    EXPECT_EQ(keys(), std::vector<std::string>{"RW_open"}) << "asking closes nothing";
    ASSERT_EQ(outcome("setEncryptionSecret", {{"passphrase", "first"}}), "resolved");
    EXPECT_TRUE(keys().empty()) << "setting closes every connection first";
    EXPECT_TRUE(resultOf("isSecretStored"));
    EXPECT_EQ(stateOf("globalSQLite.db"), DatabaseState::ENCRYPTEDSECRET);
    EXPECT_EQ(stateOf("plainSQLite.db"), DatabaseState::UNENCRYPTED);
    // A second set while a passphrase is stored is refused, so set cannot replace one; change is
    // needed for that.
    EXPECT_EQ(outcome("setEncryptionSecret", {{"passphrase", "second"}}),
              "SetEncryptionSecret: passphrase already stored in keychain");

    openDatabase("open");
    ASSERT_EQ(outcome("clearEncryptionSecret"), "resolved");
    EXPECT_TRUE(keys().empty()) << "clearing closes every connection first";
    EXPECT_FALSE(resultOf("isSecretStored"));
    // Clearing when nothing is stored still resolves.
    EXPECT_EQ(outcome("clearEncryptionSecret"), "resolved") << "clearing nothing succeeds";
}

TEST_F(PluginSecretTest, ChangeWithoutBiometricProtectionAnswersAtOnce) {
    engine_test::makeDatabaseFile(documents() / "keyedSQLite.db", "first");
    UtilsSecret::setPassphrase(kAccount, "first");
    makePlugin(encryptedSettings());
    openDatabase("plain");

    // A wrong old passphrase gives one rejection, but the connections were already closed before
    // the comparison.
    auto wrong = changeSecret("second", "not it");
    ASSERT_EQ(wrong.size(), 1u);
    EXPECT_EQ(wrong[0].message, "ChangeEncryptionSecret: Given oldpassphrase is wrong");
    EXPECT_TRUE(keys().empty()) << "the connections are closed before the change";

    // With the right old passphrase, the file keyed with "first" is rekeyed to the new secret, and
    // no biometric check is made without biometric settings.
    auto changed = changeSecret("second", "first");
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].kind, BridgeCallAnswer::Kind::resolved);
    EXPECT_TRUE(resultOf("checkEncryptionSecret", {{"passphrase", "second"}}));
    EXPECT_EQ(stateOf("keyedSQLite.db"), DatabaseState::ENCRYPTEDSECRET);
    EXPECT_TRUE(biometrics->evaluatedReasons().empty());
}

TEST_F(PluginSecretTest, ACancelledBiometricCheckRejectsTheChangeOnceAndKeepsThePassphrase) {
    engine_test::makeDatabaseFile(documents() / "keyedSQLite.db", "first");
    UtilsSecret::setPassphrase(kAccount, "first");
    BridgeObject settings = plugin_test::encryptedWithBiometrics("Unlock the data");
    // The keychain prefix is set to "app" so the passphrase stored under kAccount is the one the
    // plugin reads.
    settings["iosKeychainPrefix"] = "app";
    makePlugin(settings);
    // Replies from evaluations started while the plugin was made are awaited, so they do not count
    // as answers to the change below.
    biometrics->waitForReplies();
    openDatabase("plain");

    // A cancelled check rejects once, keeps "first" as the passphrase, and does not reopen the
    // closed connections. A successful check then lets the same change through, using the
    // configured reason text.
    biometrics->setAnswer(BiometricAnswer::fail(LAErrorCode::userCancel));
    auto cancelled = changeSecret("second", "first");
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelled[0].kind, BridgeCallAnswer::Kind::rejected);
    EXPECT_EQ(cancelled[0].message, "ChangeEncryptionSecret: You pressed cancel.");
    EXPECT_TRUE(keys().empty()) << "closed connections are not restored";
    EXPECT_TRUE(resultOf("checkEncryptionSecret", {{"passphrase", "first"}}));

    biometrics->setAnswer(BiometricAnswer::succeed());
    auto confirmed = changeSecret("second", "first");
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed[0].kind, BridgeCallAnswer::Kind::resolved);
    EXPECT_TRUE(resultOf("checkEncryptionSecret", {{"passphrase", "second"}}));
    EXPECT_EQ(biometrics->evaluatedReasons().back(), "Unlock the data");
}

}  // namespace
