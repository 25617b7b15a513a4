// The camera plugin's class: identity, method table, settings, saved call,
// camera-error rejections and log lines.
#include "plugins/files/camera/PLRCameraPlugin.h"

#include <gtest/gtest.h>

#include "tests/support/BridgeTestSupport.h"

namespace {

class CameraPluginTest : public ::testing::Test {
protected:
    ManualClockScope clock;
    TestHost host;
    std::unique_ptr<PLRCameraPlugin> plugin =
        std::make_unique<PLRCameraPlugin>(host.host.get(), "PLRCameraPlugin", "Camera");
};

// The exported table must list exactly these twelve names in this order, since `names` is compared
// as one vector; each entry must also return a promise.
TEST_F(CameraPluginTest, PublishesTwelvePromiseMethodsInOrder) {
    const auto exported = plugin->exportedPlugin();
    EXPECT_EQ(exported.identifier, "PLRCameraPlugin");
    EXPECT_EQ(exported.jsName, "Camera");
    const std::vector<std::string> expected{"takePhoto",        "chooseFromGallery",  "editURIPhoto",
                                            "editPhoto",        "recordVideo",        "playVideo",
                                            "getPhoto",         "pickImages",         "checkPermissions",
                                            "requestPermissions", "pickLimitedLibraryPhotos", "getLimitedLibraryPhotos"};
    std::vector<std::string> names;
    for (const auto& entry : exported.pluginMethods) {
        names.push_back(entry.name);
        // Streaming the name makes a failure report which entry had the wrong return kind.
        EXPECT_EQ(entry.returnType, MethodReturnKind::promise) << entry.name;
    }
    EXPECT_EQ(names, expected);
    // A plugin built without a host publishes the same twelve methods, so the table does not
    // depend on the host.
    EXPECT_EQ(PLRCameraPlugin().exportedPlugin().pluginMethods.size(), 12u);
}

// A name missing from the table makes invokeMethod return false, and no call gets saved as the
// plugin's current one.
TEST_F(CameraPluginTest, AnUnknownMethodIsNotInvoked) {
    EXPECT_FALSE(plugin->invokeMethod("takeVideo", host.makeCall("takeVideo").first));
    EXPECT_FALSE(plugin->call());  // no method saved its call
}

// Before any flow exists, settings() returns these defaults, and the later result tests rely on
// them: JPEG quality 1.0, width and height 0, orientation correction on, and no gallery save.
TEST_F(CameraPluginTest, StartsWithTheDefaults) {
    EXPECT_EQ(plugin->defaultSource, CameraSource::prompt);
    EXPECT_EQ(plugin->defaultDirection, CameraDirection::rear);
    EXPECT_FALSE(plugin->call());
    EXPECT_FALSE(plugin->multiple());
    EXPECT_EQ(plugin->imageCounter(), 0);

    const auto settings = plugin->settings();
    EXPECT_EQ(settings.source, CameraSource::prompt);
    EXPECT_EQ(settings.direction, CameraDirection::rear);
    EXPECT_EQ(settings.resultType, CameraResultType::base64);
    EXPECT_EQ(settings.userPromptText, (CameraPromptText{"Photo", "From Photos", "Take Picture", "Cancel"}));
    EXPECT_EQ(settings.jpegQuality, 1.0);
    EXPECT_EQ(settings.width, 0);
    EXPECT_EQ(settings.height, 0);
    EXPECT_FALSE(settings.allowEditing);
    EXPECT_FALSE(settings.shouldResize);
    EXPECT_TRUE(settings.shouldCorrectOrientation);
    EXPECT_FALSE(settings.saveToGallery);
    EXPECT_EQ(settings.presentationStyle, ModalPresentationStyle::fullScreen);
}

// Raw texts differ in case by enum: upper case for source and direction, lower or camel case for
// result and permission types.
TEST(CameraEnumerations, RawTextsNameCasesExactly) {
    EXPECT_EQ(rawValue(CameraSource::prompt), "PROMPT");
    EXPECT_EQ(rawValue(CameraSource::camera), "CAMERA");
    EXPECT_EQ(rawValue(CameraSource::photos), "PHOTOS");
    EXPECT_EQ(rawValue(CameraDirection::rear), "REAR");
    EXPECT_EQ(rawValue(CameraDirection::front), "FRONT");
    EXPECT_EQ(rawValue(CameraResultType::base64), "base64");
    EXPECT_EQ(rawValue(CameraResultType::uri), "uri");
    EXPECT_EQ(rawValue(CameraResultType::dataURL), "dataUrl");
    EXPECT_EQ(rawValue(CameraPermissionType::camera), "camera");
    EXPECT_EQ(rawValue(CameraPermissionType::photos), "photos");

    EXPECT_EQ(fromRawValue<CameraSource>("CAMERA"), CameraSource::camera);
    EXPECT_EQ(fromRawValue<CameraResultType>("dataUrl"), CameraResultType::dataURL);
    EXPECT_EQ(fromRawValue<CameraPermissionType>("photos"), CameraPermissionType::photos);
    // Parsing is exact, so wrong case, a trailing space or empty text gives no value.
    for (const char* text : {"camera", "Camera", "PROMPT ", ""}) EXPECT_FALSE(fromRawValue<CameraSource>(text)) << text;
    for (const char* text : {"front", "Rear"}) EXPECT_FALSE(fromRawValue<CameraDirection>(text)) << text;
    // "dataURL" fails even though the enum case has that spelling; only the raw text "dataUrl"
    // parses.
    for (const char* text : {"URI", "dataURL", "Base64"}) EXPECT_FALSE(fromRawValue<CameraResultType>(text)) << text;
    EXPECT_EQ(allCameraPermissionTypes,
              (std::array<CameraPermissionType, 2>{CameraPermissionType::camera, CameraPermissionType::photos}));
}

// setCall returns the flow that owns the call, and rejectWithCameraError queues its rejection, so
// nothing reaches the sink until the clock is drained.
TEST_F(CameraPluginTest, CameraErrorsRejectTheirOwnFlowFromALaterTurnOfTheMainQueue) {
    auto [call, sink] = host.makeCall("takePhoto");
    auto flow = plugin->setCall(call, FlowOrigin::cameraManager);
    plugin->rejectWithCameraError(flow, CaptureError(CaptureErrorCase::invalidTakePhotoOptions));
    EXPECT_EQ(sink->count(), 0u);  // the rejection always waits for the main queue

    clock.drain();
    const auto answer = sink->single();
    EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::rejected);
    // The message and code both come from the error case, and the answer carries no error object
    // and no data.
    EXPECT_EQ(answer.message, "The options for taking a photo are invalid");
    EXPECT_EQ(answer.code, "QV-PLUG-CAMR-0004");
    EXPECT_FALSE(answer.error);
    EXPECT_FALSE(answer.data);
    EXPECT_EQ(plugin->call(), call);  // kept after the answer
}

// Saving a second call rejects the first one at once, and answers later aimed at the older flow
// reach no sink.
TEST_F(CameraPluginTest, ANewerCallSupersedesTheOlderOneAndNothingOfTheOlderReachesIt) {
    auto [first, firstSink] = host.makeCall("takePhoto");
    auto [second, secondSink] = host.makeCall("takePhoto");
    auto older = plugin->setCall(first, FlowOrigin::cameraManager);
    plugin->rejectWithCameraError(older, CaptureError(CaptureErrorCase::invalidTakePhotoOptions));
    auto newer = plugin->setCall(second, FlowOrigin::cameraManager);

    // The older call hears at once that it was superseded, and only that.
    const auto superseded = firstSink->single();
    EXPECT_EQ(superseded.kind, BridgeCallAnswer::Kind::rejected);
    EXPECT_EQ(superseded.message, "Operation superseded by a newer call");
    // Unlike camera errors, the superseded rejection carries no code.
    EXPECT_FALSE(superseded.code);
    clock.drain();
    EXPECT_EQ(firstSink->count(), 1u);
    // After draining, the older flow's queued camera error has reached neither sink: the first
    // still holds one answer and the second holds none.
    EXPECT_EQ(secondSink->count(), 0u);  // the older flow's error went nowhere
    // Resolving a stale flow also goes nowhere; isCurrent tells whether a flow is still the
    // plugin's latest.
    older->resolve({{"late", true}});
    EXPECT_EQ(secondSink->count(), 0u);
    EXPECT_FALSE(older->isCurrent());
    EXPECT_TRUE(newer->isCurrent());

    // An answered call is not rejected again when a newer one comes.
    newer->resolve();
    auto [third, thirdSink] = host.makeCall("getPhoto");
    // beginPhotoFlow replaces the current flow as well, but because the second call was already
    // resolved, its sink still holds only that resolution.
    plugin->beginPhotoFlow(third, {}, false);
    EXPECT_EQ(secondSink->single().kind, BridgeCallAnswer::Kind::resolved);
}

// The number is padded with zeros to four digits, and a longer number is kept whole: 18 becomes
// "0018", while 12345 stays "12345".
TEST_F(CameraPluginTest, CameraErrorCodesHaveFourDigits) {
    EXPECT_EQ(PLRCameraPlugin::cameraErrorCode(0), "QV-PLUG-CAMR-0000");
    EXPECT_EQ(PLRCameraPlugin::cameraErrorCode(18), "QV-PLUG-CAMR-0018");
    EXPECT_EQ(PLRCameraPlugin::cameraErrorCode(12345), "QV-PLUG-CAMR-12345");
}

// beginPhotoFlow stores the call, settings, multiple flag and photoFlow origin; a later setCall
// for a capture replaces the call and origin but carries the settings and multiple flag over.
TEST_F(CameraPluginTest, ACaptureCallKeepsTheSettingsAPhotoFlowReplaces) {
    auto [call, sink] = host.makeCall("pickImages");
    CameraSettings settings;
    settings.resultType = CameraResultType::uri;
    plugin->beginPhotoFlow(call, settings, true);
    auto flow = plugin->currentFlow();
    EXPECT_EQ(flow->call, call);
    EXPECT_EQ(flow->settings, settings);
    EXPECT_TRUE(flow->multiple);
    EXPECT_EQ(flow->origin, FlowOrigin::photoFlow);

    auto [capture, captureSink] = host.makeCall("takePhoto");
    plugin->setCall(capture, FlowOrigin::cameraManager);
    EXPECT_EQ(plugin->settings(), settings);
    EXPECT_TRUE(plugin->multiple());
    EXPECT_EQ(plugin->currentFlow()->origin, FlowOrigin::cameraManager);
}

// The diagnostic goes to stderr as a single line: a fixed symbol, two spaces, the plugin
// identifier, " - ", the message, and a newline.
TEST_F(CameraPluginTest, DiagnosticsNameThePlugin) {
    ::testing::internal::CaptureStderr();
    plugin->logDiagnostic("Camera not available in simulator");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\u26A1  PLRCameraPlugin - Camera not available in simulator\n");
}

}  // namespace
