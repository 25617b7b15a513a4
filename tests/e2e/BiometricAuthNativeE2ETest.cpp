// Biometric authentication over the transport, the sensor driven with sim/biometric.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/ProgramHarness.h"

namespace {

using json = nlohmann::json;

class BiometricE2E : public DeviceRootTest {
protected:
    BiometricE2E() : DeviceRootTest("pellora-biometric-e2e-") {}

    // The program on a bundle whose information dictionary is `info`.
    ProgramHarness& start(const json& info) {
        // Written before start, so the program reads this bundle at launch.
        std::filesystem::create_directories(root_ / "device/bundle");
        std::ofstream(root_ / "device/bundle/Info.json") << info.dump();
        return startOnRoot();
    }
};

TEST_F(BiometricE2E, AvailabilityFollowsTheSensorAndTheBundle) {
    // The bundle has no NSFaceIDUsageDescription, so the sensor is present but unavailable, and
    // both the plain and strong reports say why.
    auto& program = start({{"CFBundleIdentifier", "app.test"}});
    auto report = program.call("BiometricAuthNative.checkBiometry")["result"];
    EXPECT_EQ(report, (json{{"isAvailable", false},
                            {"strongBiometryIsAvailable", false},
                            {"biometryType", 2},
                            {"biometryTypes", {2}},
                            {"deviceIsSecure", true},
                            {"reason", "The device supports Face ID, but NSFaceIDUsageDescription is not in Info.plist."},
                            {"code", "biometryNotAvailable"},
                            {"strongReason",
                             "The device supports Face ID, but NSFaceIDUsageDescription is not in Info.plist."},
                            {"strongCode", "biometryNotAvailable"}}));

    // After the sensor type is switched to touch, the same bundle reports biometry available with
    // an empty code.
    program.call("sim/biometric", {{"type", "touch"}});
    report = program.call("BiometricAuthNative.checkBiometry")["result"];
    EXPECT_EQ(report["isAvailable"], true);
    EXPECT_EQ(report["biometryTypes"], json{1});
    EXPECT_EQ(report["code"], "");

    // Makes the device insecure and gives the sensor an error; sim/biometric echoes that error
    // with the domain it adds.
    auto sensor = program.call("sim/biometric", {{"deviceSecure", false},
                                                 {"error", {{"code", -7},
                                                            {"description", "No identities are enrolled."},
                                                            {"failureReason", "Enrol a finger"}}}})["result"];
    EXPECT_EQ(sensor["error"], (json{{"code", -7}, {"description", "No identities are enrolled."},
                                     {"failureReason", "Enrol a finger"}, {"domain", "LAErrorDomain"}}));
    report = program.call("BiometricAuthNative.checkBiometry")["result"];
    // The report's reason joins the error's description and failure reason with ": ".
    EXPECT_EQ(report["reason"], "No identities are enrolled.: Enrol a finger");
    // The test expects error code -7 to be reported as biometryNotEnrolled.
    EXPECT_EQ(report["code"], "biometryNotEnrolled");
    EXPECT_EQ(report["deviceIsSecure"], false);

    // A bad request changes nothing.
    EXPECT_TRUE(program.call("sim/biometric", {{"available", false}, {"error", {{"code", "x"}}}}).contains("error"));
    // Without parameters sim/biometric only reports the sensor's state.
    EXPECT_EQ(program.call("sim/biometric")["result"]["available"], true);
}

TEST_F(BiometricE2E, APromptIsAnsweredOnceTheUserActs) {
    auto& program = start({{"NSFaceIDUsageDescription", "Unlock your notes"}});
    EXPECT_EQ(program.call("BiometricAuthNative.checkBiometry")["result"]["isAvailable"], true);
    // Holds every prompt until an answer is given through sim/biometric.
    program.call("sim/biometric", {{"answer", "pending"}});
    // send, not call: the answer only comes once the prompt is answered.
    const int prompt = program.send("BiometricAuthNative.internalAuthenticate",
                                    {{"reason", "Pay"}, {"iosFallbackTitle", ""}, {"allowDeviceCredential", true}});
    program.call("BiometricAuthNative.checkBiometry");  // the same call thread: the prompt is up by now
    auto sensor = program.call("sim/biometric")["result"];
    EXPECT_EQ(sensor["pending"], 1);
    // allowDeviceCredential selects the device-owner policy, and an empty fallback title is passed
    // on as null.
    EXPECT_EQ(sensor["lastEvaluation"], (json{{"policy", "deviceOwnerAuthentication"},
                                              {"reason", "Pay"},
                                              {"fallbackTitle", nullptr},
                                              {"cancelTitle", nullptr},
                                              {"reuseDuration", 0.0}}));
    // Answering the held prompt releases it, and the pending authentication fails with userCancel.
    EXPECT_EQ(program.call("sim/biometric", {{"answer", -2}})["result"]["answer"], -2);
    EXPECT_EQ(program.waitForAnswer(prompt)["error"],
              (json{{"code", -32000}, {"message", "Canceled by user."}, {"data", {{"code", "userCancel"}}}}));

    struct Case {
        json answer;
        json error;
    } cases[] = {
        {-1004, {{"code", -32000}, {"message", "Interaction not allowed."}, {"data", {{"code", "notInteractive"}}}}},
        {-42, {{"code", -32000}, {"message", "Authentication failed with code -42."}, {"data", json::object()}}},
        {{{"code", 5}, {"domain", "NSPOSIXErrorDomain"}},
         {{"code", -32000}, {"message", "An unknown error occurred."}, {"data", {{"code", "authenticationFailed"}}}}},
    };
    for (const auto& c : cases) {
        // The answer is set before each call, so the prompt is answered at once and call can wait
        // for its result.
        program.call("sim/biometric", {{"answer", c.answer}});
        EXPECT_EQ(program.call("BiometricAuthNative.internalAuthenticate", {{"cancelTitle", "No"}})["error"], c.error)
            << c.answer;
    }
    // The last evaluation records the cancel title of the most recent prompt.
    EXPECT_EQ(program.call("sim/biometric")["result"]["lastEvaluation"]["cancelTitle"], "No");
    program.call("sim/biometric", {{"answer", "success"}});
    // A successful prompt resolves with an empty object.
    EXPECT_EQ(program.call("BiometricAuthNative.internalAuthenticate")["result"], json::object());
}

}  // namespace
