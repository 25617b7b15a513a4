/*
 * Conversions from notification-system values to what the bridge sends: request objects, token
 * text, permission words and presentation-option bits. Only the token conversion can fail, and it
 * does so by throwing.
 */
#include "plugins/device/push/PushNotificationObjects.h"

#include <cstdint>

#include "platform/bridge/BridgeConversions.h"
#include "platform/bridge/BridgeLog.h"

PushNotificationError PushNotificationError::tokenParsingFailed() {
    return {Case::tokenParsingFailed, "Device token has an unsupported type"};
}

BridgeObject makeNotificationRequestObject(const NotificationRequest& request) {
    const auto& content = request.content;
    return {{"id", request.identifier},
            {"title", content.title},
            {"subtitle", content.subtitle},
            {"badge", content.badge.value_or(1)},
            {"body", content.body},
            {"data", toBridgeObject(content.userInfo, false).value_or(BridgeObject{})}};
}

std::string deviceTokenText(const std::any& token) {
    // Each byte gives two digits, high nibble first: {0x0A, 0xFF} becomes "0AFF".
    if (auto* bytes = std::any_cast<std::vector<std::uint8_t>>(&token)) {
        static const char digits[] = "0123456789ABCDEF";
        std::string text;
        text.reserve(bytes->size() * 2);
        for (auto byte : *bytes) {
            text += digits[byte >> 4];
            text += digits[byte & 0x0F];
        }
        return text;
    }
    if (auto* text = std::any_cast<std::string>(&token)) return *text;
    throw PushNotificationError::tokenParsingFailed();
}

std::string permissionWord(AuthorizationStatus status) {
    switch (status) {
    // Provisional and ephemeral authorisation count as granted.
    case AuthorizationStatus::authorized:
    case AuthorizationStatus::provisional:
    case AuthorizationStatus::ephemeral: return "granted";
    case AuthorizationStatus::denied: return "denied";
    case AuthorizationStatus::notDetermined: break;
    }
    // Both notDetermined and any status outside the switch answer "prompt".
    return "prompt";
}

unsigned presentationOptionsFromConfig(const std::vector<std::string>& words) {
    unsigned options = 0;
    for (const auto& word : words) {
        // The bits are OR-ed, so repeated words are harmless; ["alert", "sound"] gives list,
        // banner and sound.
        if (word == "badge") options |= PresentationOptions::badge;
        else if (word == "sound") options |= PresentationOptions::sound;
        else if (word == "alert") options |= PresentationOptions::list | PresentationOptions::banner;
        else if (word == "list") options |= PresentationOptions::list;
        else if (word == "banner") options |= PresentationOptions::banner;
        else BridgeLog("Unrecogizned presentation option: " + word);
    }
    return options;
}
