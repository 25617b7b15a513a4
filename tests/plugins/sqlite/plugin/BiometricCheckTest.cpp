// The biometric check: failure messages, the start-up event and the gate of a secret change.
#include "tests/plugins/sqlite/plugin/PluginTestSupport.h"

namespace {

using plugin_test::PluginFixture;

// failureMessage gives each known platform error code its own text. systemCancel, an unknown code
// and no error at all share one fallback message.
TEST(BiometricFailureMessage, FollowsThePlatformErrorCode) {
    struct Case {
        std::optional<int> code;
        const char* message;
    } cases[] = {
        {LAErrorCode::authenticationFailed, "There was a problem verifying your identity."},
        {LAErrorCode::userCancel, "You pressed cancel."},
        {LAErrorCode::userFallback, "You pressed password."},
        {LAErrorCode::biometryNotAvailable, "Face ID/Touch ID is not available."},
        {LAErrorCode::biometryNotEnrolled, "Face ID/Touch ID is not set up."},
        {LAErrorCode::biometryLockout, "Face ID/Touch ID is locked."},
        {LAErrorCode::systemCancel, "Face ID/Touch ID may not be configured"},
        {-99, "Face ID/Touch ID may not be configured"},
        {std::nullopt, "Face ID/Touch ID may not be configured"},
    };
    for (const auto& c : cases) {
        std::optional<LAError> error;
        // An error is built only when a code is given, so the nullopt case passes an empty
        // optional.
        if (c.code) error = LAError{*c.code, laErrorDescription(*c.code)};
        EXPECT_EQ(BiometricIDAuthentication::failureMessage(error), c.message) << c.code.value_or(0);
    }
}

// The fixture adds a filter for the biometric event on top of PluginFixture's event log.
class BiometricCheckTest : public PluginFixture {
protected:
    // The "sqliteBiometricEvent" payloads sent so far, once the replies are in.
    std::vector<BridgeObject> biometricEvents() {
        // Waiting first lets any asynchronous evaluation post its event before the log is read;
        // events with other names are skipped.
        biometrics->waitForReplies();
        std::vector<BridgeObject> payloads;
        for (const auto& event : events()) {
            if (event.name == "sqliteBiometricEvent") payloads.push_back(event.data);
        }
        return payloads;
    }
};

// Each case loads an encrypted plugin with biometrics and expects exactly one event. Success gives
// result true; cancel or fallback gives false with the failure message. With no biometry the
// result is "Biometric not set-up" and no check starts, but the manager still initialises.
TEST_F(BiometricCheckTest, StartUpCheckReportsItsOutcomeAtLoad) {
    struct Case {
        const char* name;
        BiometryType type;
        BiometricAnswer answer;
        BridgeObject event;
        bool started;
    } cases[] = {
        {"success", BiometryType::faceID, BiometricAnswer::succeed(), {{"result", true}}, true},
        {"cancel", BiometryType::touchID, BiometricAnswer::fail(LAErrorCode::userCancel),
         {{"result", false}, {"message", "You pressed cancel."}}, true},
        {"fallback", BiometryType::faceID, BiometricAnswer::fail(LAErrorCode::userFallback),
         {{"result", false}, {"message", "You pressed password."}}, true},
        {"no biometry", BiometryType::none, BiometricAnswer::succeed(),
         {{"result", false}, {"message", "Biometric not set-up"}}, false},
    };
    for (const auto& c : cases) {
        biometrics->setBiometryType(c.type);
        biometrics->setAnswer(c.answer);
        makePlugin(plugin_test::encryptedWithBiometrics("Unlock the notes"));
        EXPECT_EQ(biometricEvents(), std::vector<BridgeObject>{c.event}) << c.name;
        EXPECT_EQ(manager()->isBiometricAuth(), c.started) << c.name;
        EXPECT_TRUE(manager()->isInit()) << c.name;
    }
    // Only the three cases with biometry evaluate, each using the reason from the settings; the
    // no-biometry case never prompts.
    EXPECT_EQ(biometrics->evaluatedReasons(), std::vector<std::string>(3, "Unlock the notes"));
}

TEST_F(BiometricCheckTest, AnUnknownBiometryTypeIsRefusedWithoutAnEvent) {
    // An unrecognised type makes biometricType throw. At load the plugin then sends no event,
    // starts no check and prompts nothing.
    biometrics->setBiometryType(BiometryType::opticID);
    try {
        BiometricIDAuthentication().biometricType();
        ADD_FAILURE() << "an unknown type was accepted";
    } catch (const BiometricIDAuthenticationError& error) {
        EXPECT_EQ(error.message(), "Biometric type not implemented");
    }
    makePlugin(plugin_test::encryptedWithBiometrics());
    EXPECT_TRUE(biometricEvents().empty());
    EXPECT_FALSE(manager()->isBiometricAuth());
    EXPECT_TRUE(biometrics->evaluatedReasons().empty());
}

TEST_F(BiometricCheckTest, NoCheckWithoutBiometricProtection) {
    // Encryption without the biometric setting, and the biometric setting without encryption, both
    // skip the check.
    makePlugin({{"iosIsEncryption", true}});
    makePlugin({{"iosBiometric", BridgeObject{{"biometricAuth", true}}}});
    EXPECT_TRUE(biometricEvents().empty());
    EXPECT_TRUE(biometrics->evaluatedReasons().empty());
}

TEST_F(BiometricCheckTest, AReplyAfterThePluginIsGonePostsNothing) {
    // A nullopt answer leaves the evaluation pending, so the plugin can be destroyed first. The
    // late success must then send nothing over the channel, even after the clock is drained.
    biometrics->setAnswer(std::nullopt);
    makePlugin(plugin_test::encryptedWithBiometrics());
    ASSERT_EQ(biometrics->pendingEvaluations(), 1u);
    plugin.reset();
    biometrics->setAnswer(BiometricAnswer::succeed());
    biometrics->waitForReplies();
    clock.drain();
    EXPECT_TRUE(host->channel->sent().empty());
}

TEST_F(BiometricCheckTest, TheStartedCheckNeverStandsForAPreparedFolder) {
    // A file occupies the database folder path, so folder preparation fails. The biometric check
    // still starts, but isInit stays false and open reports the init message.
    engine_test::writeTextFile(container->libraryFolder() / "blocked", "x");
    auto settings = plugin_test::encryptedWithBiometrics();
    settings["iosDatabaseLocation"] = "Library/blocked";
    makePlugin(settings);
    EXPECT_TRUE(manager()->isBiometricAuth());
    EXPECT_FALSE(manager()->isInit());
    EXPECT_EQ(outcome("open", {{"database", "a"}}), "Open: " + manager()->initMessage());
}

class SecretChangeGateTest : public BiometricCheckTest {
protected:
    // "proceed" or the refusal's message, once the check has answered.
    std::string gate() {
        // Both callbacks capture one shared string, because they run only once the replies are
        // waited for and the clock drained. "unanswered" remains if neither runs.
        auto outcome = std::make_shared<std::string>("unanswered");
        manager()->authorizeSecretChange([outcome] { *outcome = "proceed"; },
                                         [outcome](const std::string& message) { *outcome = message; });
        // Waiting for replies and then draining the clock delivers whichever callback the check
        // scheduled.
        biometrics->waitForReplies();
        clock.drain();
        return *outcome;
    }
};

// The gate reads the device state at each call. A success proceeds, a cancel returns its message,
// no biometry refuses with "Biometric not set-up", and unavailable hardware returns the
// not-available text.
TEST_F(SecretChangeGateTest, ProtectionRequiresASuccessfulCheck) {
    makePlugin(plugin_test::encryptedWithBiometrics());
    EXPECT_EQ(gate(), "proceed");
    biometrics->setAnswer(BiometricAnswer::fail(LAErrorCode::userCancel));
    EXPECT_EQ(gate(), "You pressed cancel.");
    biometrics->setBiometryType(BiometryType::none);
    EXPECT_EQ(gate(), "Biometric not set-up");
    biometrics->setBiometryType(BiometryType::touchID);
    biometrics->setAvailable(false);
    EXPECT_EQ(gate(), "Face ID/Touch ID is not available.");
}

TEST_F(SecretChangeGateTest, WithoutProtectionTheChangeProceedsUnprompted) {
    makePlugin({{"iosIsEncryption", true}});
    // With encryption alone no check is needed: the gate proceeds even though the next answer
    // would be a cancel, and no evaluation is made.
    biometrics->setAnswer(BiometricAnswer::fail(LAErrorCode::userCancel));
    EXPECT_EQ(gate(), "proceed");
    EXPECT_TRUE(biometrics->evaluatedReasons().empty());
}

TEST_F(SecretChangeGateTest, ADeviceWithoutBiometryNeverChangesUnprompted) {
    // A device without biometry never starts the load-time check, yet the gate still refuses
    // rather than letting the change through.
    biometrics->setBiometryType(BiometryType::none);
    makePlugin(plugin_test::encryptedWithBiometrics());
    EXPECT_FALSE(manager()->isBiometricAuth());
    EXPECT_EQ(gate(), "Biometric not set-up");
}

}  // namespace
