// The local authentication stand-in: what each policy answers and what each evaluation records.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/security/LocalAuthentication.h"

namespace {

// What an evaluation's reply reported: whether it succeeded, and the error if there was one.
struct Outcome {
    bool success = false;
    std::optional<LAError> error;
};

// Evaluates and waits for the reply.
Outcome evaluate(BiometricDevice& device, LAContext& context, LAPolicy policy, const std::string& reason = "r") {
    // The outcome is shared into the reply callback, so it outlives this call's frame whenever the
    // reply runs. waitForReplies returns after the device has answered, so reading it afterwards
    // sees the reply.
    auto outcome = std::make_shared<Outcome>();
    context.evaluatePolicy(policy, reason, [outcome](bool success, std::optional<LAError> error) {
        *outcome = {success, std::move(error)};
    });
    device.waitForReplies();
    return *outcome;
}

// Each case sets the device state, then checks the query and the evaluation for both the biometric
// policy and the device-owner policy.
TEST(LocalAuthentication, EachPolicyAnswersFromTheSensorAndThePasscode) {
    constexpr int ok = 0;
    struct Case {
        const char* name;
        bool available;
        BiometryType type;
        bool secure;
        std::optional<LAError> scripted;
        int biometricsRefusal;  // ok: can be evaluated
        bool deviceOwner;
    } cases[] = {
        {"ready", true, BiometryType::faceID, true, std::nullopt, ok, true},
        {"unavailable", false, BiometryType::touchID, true, std::nullopt, LAErrorCode::biometryNotAvailable, true},
        {"no hardware", true, BiometryType::none, true, std::nullopt, LAErrorCode::biometryNotAvailable, true},
        {"no passcode", true, BiometryType::faceID, false, std::nullopt, LAErrorCode::passcodeNotSet, false},
        {"scripted", true, BiometryType::faceID, true, laError(LAErrorCode::biometryNotEnrolled),
         LAErrorCode::biometryNotEnrolled, true},
    };
    for (const auto& c : cases) {
        auto device = std::make_shared<BiometricDevice>();
        device->setAvailable(c.available);
        device->setBiometryType(c.type);
        device->setDeviceSecure(c.secure);
        device->setCanEvaluateError(c.scripted);
        LAContext context(device);
        // biometryType reads none until the first canEvaluatePolicy call fills it in from the
        // device.
        EXPECT_EQ(context.biometryType(), BiometryType::none) << c.name << ": filled by the first query";
        LAError error;
        // On refusal the error carries the expected code. The "scripted" case shows that a set
        // canEvaluate error overrides an otherwise ready device.
        EXPECT_EQ(context.canEvaluatePolicy(LAPolicy::deviceOwnerAuthenticationWithBiometrics, &error),
                  c.biometricsRefusal == ok)
            << c.name;
        if (c.biometricsRefusal != ok) {
            EXPECT_EQ(error, laError(c.biometricsRefusal)) << c.name;
        }
        EXPECT_EQ(context.biometryType(), c.type) << c.name;
        // The device-owner policy needs only a passcode. It succeeds even when biometrics are
        // unavailable or scripted to fail, and it fails only in the "no passcode" case.
        EXPECT_EQ(context.canEvaluatePolicy(LAPolicy::deviceOwnerAuthentication), c.deviceOwner) << c.name;

        // An evaluation fails as the query does; one that may go ahead gets the scripted answer.
        auto biometric = evaluate(*device, context, LAPolicy::deviceOwnerAuthenticationWithBiometrics);
        EXPECT_EQ(biometric.success, c.biometricsRefusal == ok) << c.name;
        // A missing error reads as a default LAError, whose code is compared against ok (0) in the
        // success cases.
        EXPECT_EQ(biometric.error.value_or(LAError()).code, c.biometricsRefusal) << c.name;
        EXPECT_EQ(evaluate(*device, context, LAPolicy::deviceOwnerAuthentication).success, c.deviceOwner) << c.name;
    }
}

TEST(LocalAuthentication, EvaluationsAreRecordedWithTheContextsSettings) {
    auto device = std::make_shared<BiometricDevice>();
    LAContext context(device);
    // An empty fallback title is recorded as "", while a context that never sets it records
    // nullopt, so set-to-empty and unset stay distinct.
    context.setLocalizedFallbackTitle("");
    context.setLocalizedCancelTitle("Later");
    context.setTouchIDAuthenticationAllowableReuseDuration(10);
    evaluate(*device, context, LAPolicy::deviceOwnerAuthentication, "Pay");
    LAContext plain(device);
    evaluate(*device, plain, LAPolicy::deviceOwnerAuthenticationWithBiometrics, "Open");
    EXPECT_EQ(device->evaluations(),
              (std::vector<LAEvaluation>{{LAPolicy::deviceOwnerAuthentication, "Pay", "", "Later", 10},
                                         {LAPolicy::deviceOwnerAuthenticationWithBiometrics, "Open", std::nullopt,
                                          std::nullopt, 0}}));
    // lastEvaluation and evaluatedReasons read from the same recorded list, in evaluation order.
    EXPECT_EQ(device->lastEvaluation(), device->evaluations().back());
    EXPECT_EQ(device->evaluatedReasons(), (std::vector<std::string>{"Pay", "Open"}));
}

TEST(LocalAuthentication, ScriptedAnswersMayCarryAnyError) {
    auto device = std::make_shared<BiometricDevice>();
    LAContext context(device);
    // An error outside the local authentication domain. It must come back unchanged, and
    // isLocalAuthenticationError must report it as foreign.
    LAError foreign{7, "Lost", "Cable", "NSPOSIXErrorDomain"};
    device->setAnswer(BiometricAnswer::fail(foreign));
    auto outcome = evaluate(*device, context, LAPolicy::deviceOwnerAuthenticationWithBiometrics);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.error, foreign);
    EXPECT_FALSE(outcome.error->isLocalAuthenticationError());
    EXPECT_TRUE(laError(LAErrorCode::userCancel).isLocalAuthenticationError());
}

TEST(LocalAuthentication, ASensorGoingAwayEndsOnlyTheBiometricPrompts) {
    auto device = std::make_shared<BiometricDevice>();
    // With no answer set, evaluations stay pending. Turning the sensor off ends only the biometric
    // one, with biometryNotAvailable. The passcode one waits for the next answer.
    device->setAnswer(std::nullopt);
    std::atomic<int> biometricFailures{0}, passcodeSuccesses{0};
    LAContext context(device);
    context.evaluatePolicy(LAPolicy::deviceOwnerAuthenticationWithBiometrics, "a",
                           [&](bool success, std::optional<LAError> error) {
                               if (!success && error.value_or(LAError()).code == LAErrorCode::biometryNotAvailable)
                                   ++biometricFailures;
                           });
    context.evaluatePolicy(LAPolicy::deviceOwnerAuthentication, "b",
                           [&](bool success, std::optional<LAError>) { passcodeSuccesses += success; });
    EXPECT_EQ(device->pendingEvaluations(), 2u);
    device->setAvailable(false);
    device->waitForReplies();
    EXPECT_EQ(biometricFailures, 1);
    EXPECT_EQ(device->pendingEvaluations(), 1u);
    device->setAnswer(BiometricAnswer::succeed());
    device->waitForReplies();
    EXPECT_EQ(passcodeSuccesses, 1);
}

}  // namespace
