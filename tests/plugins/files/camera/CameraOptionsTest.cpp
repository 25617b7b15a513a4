// What the photo flow reads of a call: its settings and the bundle's usage keys.
#include "plugins/files/camera/CameraOptions.h"

#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"

namespace {

// Builds a getPhoto call with the given options and no sink, and passes prompt and rear as the
// fallbacks. A case that expects prompt or rear therefore shows that its value was not accepted.
CameraSettings settingsOf(BridgeObject options) {
    BridgeCall call("1", "getPhoto", std::move(options), nullptr);
    return getSettings(call, CameraSource::prompt, CameraDirection::rear);
}

// Each case pairs an options object with a predicate over the resulting settings. Quality is
// divided by 100 after taking its magnitude, so -30 gives 0.3, and it is capped at 1.0. A quality
// that is not a number keeps 1.0. Text values match only their exact case: "CAMERA", "FRONT",
// "dataUrl" and "popover" are accepted, while "camera", "front", "URI" and "Popover" fall back. A
// width of 0 alone does not resize, but a height alone does. A Boolean option counts only when it
// is a real Boolean, so 1 is ignored.
TEST(GetSettings, EachOptionByItsRule) {
    const struct {
        const char* name;
        BridgeObject options;
        std::function<bool(const CameraSettings&)> holds;
    } cases[] = {
        {"no options are the defaults", {}, [](const CameraSettings& s) { return s == CameraSettings{}; }},
        {"quality 50", {{"quality", 50}}, [](const CameraSettings& s) { return s.jpegQuality == 0.5; }},
        {"quality -30", {{"quality", -30}}, [](const CameraSettings& s) { return std::abs(s.jpegQuality - 0.3) < 1e-6; }},
        {"quality 250", {{"quality", 250}}, [](const CameraSettings& s) { return s.jpegQuality == 1.0; }},
        {"quality of another type", {{"quality", "50"}}, [](const CameraSettings& s) { return s.jpegQuality == 1.0; }},
        {"source CAMERA", {{"source", "CAMERA"}}, [](const CameraSettings& s) { return s.source == CameraSource::camera; }},
        {"source camera names no case", {{"source", "camera"}},
         [](const CameraSettings& s) { return s.source == CameraSource::prompt; }},
        {"direction FRONT", {{"direction", "FRONT"}},
         [](const CameraSettings& s) { return s.direction == CameraDirection::front; }},
        {"direction front names no case", {{"direction", "front"}},
         [](const CameraSettings& s) { return s.direction == CameraDirection::rear; }},
        {"resultType dataUrl", {{"resultType", "dataUrl"}},
         [](const CameraSettings& s) { return s.resultType == CameraResultType::dataURL; }},
        {"resultType URI leaves base64", {{"resultType", "URI"}},
         [](const CameraSettings& s) { return s.resultType == CameraResultType::base64; }},
        {"no size: no resizing", {{"width", 0}}, [](const CameraSettings& s) { return !s.shouldResize; }},
        {"height 300 alone resizes", {{"width", 0}, {"height", 300}},
         [](const CameraSettings& s) { return s.shouldResize && s.height == 300 && s.width == 0; }},
        {"Booleans", {{"allowEditing", true}, {"saveToGallery", true}, {"correctOrientation", false}},
         [](const CameraSettings& s) { return s.allowEditing && s.saveToGallery && !s.shouldCorrectOrientation; }},
        {"a Boolean of another type", {{"allowEditing", 1}}, [](const CameraSettings& s) { return !s.allowEditing; }},
        {"prompt labels", {{"promptLabelHeader", "H"}, {"promptLabelPhoto", "P"}, {"promptLabelPicture", "T"},
                           {"promptLabelCancel", "C"}},
         [](const CameraSettings& s) { return s.userPromptText == CameraPromptText{"H", "P", "T", "C"}; }},
        {"popover", {{"presentationStyle", "popover"}},
         [](const CameraSettings& s) { return s.presentationStyle == ModalPresentationStyle::popover; }},
        {"Popover names no style", {{"presentationStyle", "Popover"}},
         [](const CameraSettings& s) { return s.presentationStyle == ModalPresentationStyle::fullScreen; }},
    };
    // The case name is streamed into the failure message, so a failing row can be told apart from
    // the rest of the table.
    for (const auto& c : cases) EXPECT_TRUE(c.holds(settingsOf(c.options))) << c.name;
}

// "nothing" is no known source, so the photos fallback passed here applies. Direction is absent,
// so front, the other fallback, applies.
TEST(GetSettings, TheDefaultsGivenApplyToMissingSourceAndDirection) {
    BridgeCall call("1", "getPhoto", {{"source", "nothing"}}, nullptr);
    const auto settings = getSettings(call, CameraSource::photos, CameraDirection::front);
    EXPECT_EQ(settings.source, CameraSource::photos);
    EXPECT_EQ(settings.direction, CameraDirection::front);
}

// Replaces the main bundle with an empty one for each test and puts the earlier bundle back
// afterwards, so later tests see the bundle they had before.
class UsageDescriptions : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the swap so that TearDown can restore it.
        previous = Bundle::main();
        Bundle::setMain(bundle);
    }
    void TearDown() override { Bundle::setMain(previous); }
    std::shared_ptr<Bundle> previous;
    std::shared_ptr<Bundle> bundle = std::make_shared<Bundle>("/nowhere");
};

TEST_F(UsageDescriptions, TheFirstMissingKeyIsNamedInOrder) {
    const BridgeObject all{{"NSPhotoLibraryAddUsageDescription", ""},
                           {"NSPhotoLibraryUsageDescription", ""},
                           {"NSCameraUsageDescription", ""}};
    bundle->setInfoDictionary(all);
    EXPECT_FALSE(checkUsageDescriptions());  // only presence counts, not the value

    // Removing exactly one key from the complete dictionary makes the message name that key,
    // whichever key it is.
    for (const char* key : kUsageDescriptionKeys) {
        BridgeObject without = all;
        without.erase(key);
        bundle->setInfoDictionary(without);
        EXPECT_EQ(checkUsageDescriptions(), missingUsageKeyMessage(key)) << key;
    }
    // With every key absent, NSPhotoLibraryAddUsageDescription is reported, so it is the first key
    // checked.
    bundle->setInfoDictionary(BridgeObject{});
    EXPECT_EQ(checkUsageDescriptions(), missingUsageKeyMessage("NSPhotoLibraryAddUsageDescription"));
    bundle->setInfoDictionary(std::nullopt);
    EXPECT_FALSE(checkUsageDescriptions());  // no dictionary at all: nothing to check
}

// The message names the key, the Info.plist file and a reference page whose path ends with the
// same key.
TEST(MissingUsageKeyMessage, NamesTheKeyAndItsReferencePage) {
    EXPECT_EQ(missingUsageKeyMessage("NSCameraUsageDescription"),
              "You are missing NSCameraUsageDescription in your Info.plist file. Camera will not function without it. "
              "Learn more: https://pellora.app/docs/reference/bundle-keys/NSCameraUsageDescription");
}

}  // namespace
