// The availability report and the prompt over a scripted sensor and bundle.
#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/security/LocalAuthentication.h"
#include "plugins/device/biometric/BiometricAuthNative.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

// The fixture installs a scripted sensor and a main bundle that has a Face ID usage description.
// Its destructor waits for sensor replies and drains the clock before uninstalling them, so no
// reply arrives after the globals are cleared.
class BiometricAuthNativeTest : public ::testing::Test {
protected:
    ManualClockScope clock;
    TestHost host;
    std::shared_ptr<BiometricDevice> sensor = std::make_shared<BiometricDevice>();
    std::shared_ptr<Bundle> bundle = std::make_shared<Bundle>("/nonexistent-bundle");
    // The plugin takes a pointer into host, which is declared above it and so is built first.
    BiometricAuthNative plugin{host.host.get(), "BiometricAuthNative", "BiometricAuthNative"};

    BiometricAuthNativeTest() {
        BiometricDevice::setCurrent(sensor);
        bundle->setInfoDictionary(BridgeObject{{"NSFaceIDUsageDescription", "Unlock your notes"}});
        Bundle::setMain(bundle);
    }
    ~BiometricAuthNativeTest() override {
        sensor->waitForReplies();
        clock.drain();
        BiometricDevice::setCurrent(nullptr);
        Bundle::setMain(nullptr);
    }

    // An availability check always resolves, and a missing payload reads as an empty object.
    BridgeObject checkBiometry() {
        auto [call, sink] = host.makeCall("checkBiometry");
        plugin.checkBiometry(call);
        auto answer = sink->single();
        EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::resolved);
        return answer.data.value_or(BridgeObject{});
    }

    // The prompt's one answer: none before the main queue runs, exactly one after.
    BridgeCallAnswer authenticate(BridgeObject options = {}) {
        // makeCall returns the call and a sink that records every answer given to it.
        auto [call, sink] = host.makeCall("internalAuthenticate", std::move(options));
        plugin.internalAuthenticate(call);
        // Once the sensor's reply has arrived, an empty sink proves that the answer is posted to
        // the main queue rather than given right away.
        sensor->waitForReplies();
        EXPECT_EQ(sink->count(), 0u) << "answered before the main queue ran";
        clock.drain();
        return sink->single();
    }
};

// Builds the expected report, where the strong fields repeat the plain ones; for example, a type
// of 2 gives biometryTypes [2], and a type of 0 gives [].
BridgeObject report(bool available, int type, bool secure, const std::string& reason, const std::string& code) {
    BridgeArray types;
    if (type != 0) types.emplace_back(type);
    return {{"isAvailable", available}, {"strongBiometryIsAvailable", available},
            {"biometryType", type},     {"biometryTypes", types},
            {"deviceIsSecure", secure}, {"reason", reason},
            {"code", code},             {"strongReason", reason},
            {"strongCode", code}};
}

constexpr auto biometrics = LAPolicy::deviceOwnerAuthenticationWithBiometrics;
constexpr auto deviceOwner = LAPolicy::deviceOwnerAuthentication;

// What the prompt is asked with; every prompt allows no reuse of an earlier unlock.
LAEvaluation prompt(LAPolicy policy, std::string reason = "Access requires authentication",
                    std::optional<std::string> fallbackTitle = std::nullopt,
                    std::optional<std::string> cancelTitle = std::nullopt) {
    return {policy, std::move(reason), std::move(fallbackTitle), std::move(cancelTitle), 0};
}

// A plugin without a host is enough to read its published table.
TEST(BiometricAuthNativeTable, PublishesItsNamesMethodsAndCodeNames) {
    BiometricAuthNative plugin;
    auto exported = plugin.exportedPlugin();
    EXPECT_EQ(exported.identifier, "BiometricAuthNative");
    EXPECT_EQ(exported.jsName, "BiometricAuthNative");
    ASSERT_EQ(exported.pluginMethods.size(), 2u);
    EXPECT_EQ(exported.pluginMethods[0].name, "checkBiometry");
    EXPECT_EQ(exported.pluginMethods[1].name, "internalAuthenticate");
    // Maps LAError codes to code names, with 0 mapped to the empty name.
    EXPECT_EQ(plugin.biometryErrorCodeMap,
              (std::map<int, std::string>{{0, ""},
                                          {-9, "appCancel"},
                                          {-1, "authenticationFailed"},
                                          {-10, "invalidContext"},
                                          {-1004, "notInteractive"},
                                          {-5, "passcodeNotSet"},
                                          {-4, "systemCancel"},
                                          {-2, "userCancel"},
                                          {-3, "userFallback"},
                                          {-8, "biometryLockout"},
                                          {-6, "biometryNotAvailable"},
                                          {-7, "biometryNotEnrolled"}}));
}

// Each case sets the sensor type, the can-evaluate error and the usage key before comparing the
// whole report, so no case depends on the one before it.
TEST_F(BiometricAuthNativeTest, AvailabilityReport) {
    const std::string faceIdReason = "The device supports Face ID, but NSFaceIDUsageDescription is not in Info.plist.";
    struct Case {
        const char* name;
        BiometryType type;
        bool usageKey;
        std::optional<LAError> error;
        BridgeObject expected;
    } cases[] = {
        {"Face ID ready", BiometryType::faceID, true, std::nullopt, report(true, 2, true, "", "")},
        {"Touch ID ready, no usage key needed", BiometryType::touchID, false, std::nullopt,
         report(true, 1, true, "", "")},
        {"Face ID without the usage key", BiometryType::faceID, false, std::nullopt,
         report(false, 2, true, faceIdReason, "biometryNotAvailable")},
        {"no hardware", BiometryType::none, true, std::nullopt,
         report(false, 0, true, laErrorDescription(-6), "biometryNotAvailable")},
        {"not enrolled, with a failure reason", BiometryType::faceID, true,
         LAError{-7, "No identities are enrolled.", "Enrol a face first"},
         report(false, 2, true, "No identities are enrolled.: Enrol a face first", "biometryNotEnrolled")},
        {"locked out, no failure reason", BiometryType::touchID, true, laError(-8),
         report(false, 1, true, laErrorDescription(-8), "biometryLockout")},
        {"unmapped code", BiometryType::touchID, true, LAError{-42, "Odd sensor"},
         report(false, 1, true, "Odd sensor", "biometryNotAvailable")},
    };
    for (const auto& c : cases) {
        sensor->setBiometryType(c.type);
        sensor->setCanEvaluateError(c.error);
        bundle->setInfoDictionary(c.usageKey ? BridgeObject{{"NSFaceIDUsageDescription", "Unlock"}} : BridgeObject{});
        EXPECT_EQ(checkBiometry(), c.expected) << c.name;
    }
}

TEST_F(BiometricAuthNativeTest, AvailabilityReportsAMissingPasscode) {
    sensor->setDeviceSecure(false);
    // An insecure device reports passcodeNotSet even though Face ID is otherwise ready, and the
    // type stays 2.
    EXPECT_EQ(checkBiometry(), report(false, 2, false, laErrorDescription(-5), "passcodeNotSet"));
    // A usage description that is not a text is missing too.
    sensor->setDeviceSecure(true);
    bundle->setInfoDictionary(BridgeObject{{"NSFaceIDUsageDescription", true}});
    EXPECT_EQ(checkBiometry()["code"], BridgeValue("biometryNotAvailable"));
}

TEST_F(BiometricAuthNativeTest, PromptOptionsReachTheContext) {
    const std::string kDefault = "Access requires authentication";
    struct Case {
        const char* name;
        BridgeObject options;
        LAEvaluation expected;
    } cases[] = {
        {"defaults", {}, prompt(biometrics)},
        {"empty reason", {{"reason", ""}}, prompt(biometrics)},
        {"titles", {{"reason", "Pay"}, {"iosFallbackTitle", "Use PIN"}, {"cancelTitle", "Not now"}},
         prompt(biometrics, "Pay", "Use PIN", "Not now")},
        {"empty fallback hides the button", {{"iosFallbackTitle", ""}}, prompt(biometrics, kDefault, "")},
        {"device credential: an empty fallback gives the default button",
         {{"allowDeviceCredential", true}, {"iosFallbackTitle", ""}}, prompt(deviceOwner)},
        {"device credential keeps a fallback title", {{"allowDeviceCredential", true}, {"iosFallbackTitle", "PIN"}},
         prompt(deviceOwner, kDefault, "PIN")},
        {"device credential as a text counts as false", {{"allowDeviceCredential", "true"}, {"reason", 7}},
         prompt(biometrics)},
    };
    for (const auto& c : cases) {
        auto answer = authenticate(c.options);
        EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::resolved) << c.name;
        // A successful prompt resolves with no data.
        EXPECT_FALSE(answer.data) << c.name;
        EXPECT_EQ(sensor->lastEvaluation(), c.expected) << c.name;
    }
}

TEST_F(BiometricAuthNativeTest, FailuresAreRejectedWithCodeNames) {
    struct Case {
        const char* name;
        LAError error;
        std::string message;
        std::optional<std::string> code;
    } cases[] = {
        {"user cancel", laError(-2), laErrorDescription(-2), "userCancel"},
        {"application cancel", laError(-9), laErrorDescription(-9), "appCancel"},
        {"not interactive", laError(-1004), laErrorDescription(-1004), "notInteractive"},
        {"lockout", laError(-8), laErrorDescription(-8), "biometryLockout"},
        {"unmapped code", LAError{-42, "Odd failure"}, "Odd failure", std::nullopt},
        {"another domain", LAError{-2, "Socket closed", std::nullopt, "NSPOSIXErrorDomain"},
         "An unknown error occurred.", "authenticationFailed"},
    };
    for (const auto& c : cases) {
        sensor->setAnswer(BiometricAnswer::fail(c.error));
        auto answer = authenticate({{"reason", "Pay"}});
        EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::rejected) << c.name;
        EXPECT_EQ(answer.message, c.message) << c.name;
        EXPECT_EQ(answer.code, c.code) << c.name;
        EXPECT_FALSE(answer.error) << c.name;
        EXPECT_FALSE(answer.data) << c.name;
    }
}

TEST_F(BiometricAuthNativeTest, DeviceCredentialWorksWithoutBiometryButNeedsAPasscode) {
    sensor->setBiometryType(BiometryType::none);
    // Without biometry, the biometric policy fails while the device-owner policy still succeeds.
    EXPECT_EQ(authenticate().code, "biometryNotAvailable");
    EXPECT_EQ(authenticate({{"allowDeviceCredential", true}}).kind, BridgeCallAnswer::Kind::resolved);
    sensor->setDeviceSecure(false);
    EXPECT_EQ(authenticate({{"allowDeviceCredential", true}}).code, "passcodeNotSet");
}

TEST_F(BiometricAuthNativeTest, APromptStaysUnansweredUntilTheUserActs) {
    // With no answer scripted, the sensor holds the evaluation pending.
    sensor->setAnswer(std::nullopt);
    auto [call, sink] = host.makeCall("internalAuthenticate");
    plugin.internalAuthenticate(call);
    clock.drain();
    EXPECT_EQ(sink->count(), 0u);
    EXPECT_EQ(sensor->pendingEvaluations(), 1u);
    // Scripting an answer releases the pending evaluation.
    sensor->setAnswer(BiometricAnswer::fail(LAErrorCode::userCancel));
    sensor->waitForReplies();
    clock.drain();
    EXPECT_EQ(sink->single().code, "userCancel");
}

TEST_F(BiometricAuthNativeTest, AReplyAfterThePluginIsGoneAnswersNothing) {
    sensor->setAnswer(std::nullopt);
    auto transient = std::make_unique<BiometricAuthNative>(host.host.get(), "BiometricAuthNative", "BiometricAuthNative");
    auto [call, sink] = host.makeCall("internalAuthenticate");
    transient->internalAuthenticate(call);
    sensor->setAnswer(BiometricAnswer::succeed());
    sensor->waitForReplies();
    // The plugin is destroyed after the reply arrived and before the main queue runs, so the
    // queued answer must reach nothing.
    transient.reset();
    clock.drain();
    EXPECT_EQ(sink->count(), 0u);
}

}  // namespace
