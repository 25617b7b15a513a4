/*
 * Reads a bridge call's options into CameraSettings, with a default for each option. It also
 * checks the main bundle's information dictionary for the usage-description keys. Enumerated
 * options go through rawOption, which maps a raw text to the enumeration's case or keeps the
 * fallback. checkUsageDescriptions stops at the first missing key and returns its message from
 * missingUsageKeyMessage.
 */
#include "plugins/files/camera/CameraOptions.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Bundle.h"

namespace {

// Where the platform documents a bundle key.
const std::string kReferencePages = "https://pellora.app/docs/reference/bundle-keys/";

template <class Enumeration>
Enumeration rawOption(const BridgeCall& call, const std::string& key, Enumeration fallback) {
    auto text = call.stringOption(key);
    // A text matching no case is treated like a missing option, so the fallback is used.
    auto which = text ? fromRawValue<Enumeration>(*text) : std::nullopt;
    return which.value_or(fallback);
}

}  // namespace

CameraSettings getSettings(const BridgeCall& call, CameraSource defaultSource, CameraDirection defaultDirection) {
    CameraSettings settings;
    // The absolute value is divided by 100 and capped at 1: quality -50 gives 0.5, 150 gives 1.0,
    // and a missing quality gives 100/100 = 1.0.
    settings.jpegQuality = std::min(std::abs(static_cast<double>(call.floatOption("quality", 100))) / 100.0, 1.0);
    settings.allowEditing = call.boolOption("allowEditing", false);
    settings.source = rawOption(call, "source", defaultSource);
    settings.direction = rawOption(call, "direction", defaultDirection);
    settings.resultType = rawOption(call, "resultType", CameraResultType::base64);
    settings.saveToGallery = call.boolOption("saveToGallery", false);
    settings.width = static_cast<double>(call.intOption("width", 0));
    settings.height = static_cast<double>(call.intOption("height", 0));
    // Only positive sizes count: width 0 and height 300 resize, while width -5 and height 0 do
    // not.
    settings.shouldResize = settings.width > 0 || settings.height > 0;
    settings.shouldCorrectOrientation = call.boolOption("correctOrientation", true);
    settings.userPromptText.title = call.stringOption("promptLabelHeader", "Photo");
    settings.userPromptText.photoAction = call.stringOption("promptLabelPhoto", "From Photos");
    settings.userPromptText.cameraAction = call.stringOption("promptLabelPicture", "Take Picture");
    settings.userPromptText.cancelAction = call.stringOption("promptLabelCancel", "Cancel");
    // Compared as an optional, so a missing option or "Popover" with a capital letter gives full
    // screen.
    settings.presentationStyle = call.stringOption("presentationStyle") == std::optional<std::string>("popover")
                                     ? ModalPresentationStyle::popover
                                     : ModalPresentationStyle::fullScreen;
    return settings;
}

std::string missingUsageKeyMessage(const std::string& key) {
    return "You are missing " + key + " in your Info.plist file." + " Camera will not function without it. Learn more: " +
           kReferencePages + key;
}

std::optional<std::string> checkUsageDescriptions() {
    auto bundle = Bundle::main();
    // Without a bundle or information dictionary, no message is returned and the check passes.
    if (!bundle || !bundle->infoDictionary()) return std::nullopt;
    const auto& info = *bundle->infoDictionary();
    for (const char* key : kUsageDescriptionKeys)
        if (!info.count(key)) return missingUsageKeyMessage(key);
    return std::nullopt;
}
