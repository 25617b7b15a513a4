#pragma once
// What the user-notification centre deals in: notification requests and
// their content, delivered notifications, the user's responses, settings,
// and the platform's numbers for statuses and options.

#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"

struct NotificationContent {
    std::string title;     // empty: none
    std::string subtitle;  // empty: none
    std::string body;
    std::optional<long long> badge;  // none: the content carries no badge number
    PlatformDictionary userInfo;
};

struct NotificationRequest {
    std::string identifier;
    NotificationContent content;
};

// A notification the system delivered (or is about to show).
struct UserNotification {
    NotificationRequest request;
};

// The action identifiers of the two system actions; any other identifier is
// one of the app's own actions.
inline const std::string NotificationDefaultActionIdentifier = "NotificationDefaultActionIdentifier";
inline const std::string NotificationDismissActionIdentifier = "NotificationDismissActionIdentifier";

// The user's response to a notification; `userText` is present for a text-input response.
struct NotificationResponse {
    std::string actionIdentifier;
    UserNotification notification;
    std::optional<std::string> userText;
};

// The platform's numbers.
enum class AuthorizationStatus { notDetermined = 0, denied = 1, authorized = 2, provisional = 3, ephemeral = 4 };

struct NotificationSettings {
    AuthorizationStatus authorizationStatus = AuthorizationStatus::notDetermined;
};

namespace AuthorizationOptions {
inline constexpr unsigned badge = 1;
inline constexpr unsigned sound = 2;
inline constexpr unsigned alert = 4;
}  // namespace AuthorizationOptions

namespace PresentationOptions {
inline constexpr unsigned badge = 1;
inline constexpr unsigned sound = 2;
inline constexpr unsigned alert = 4;
inline constexpr unsigned list = 8;
inline constexpr unsigned banner = 16;
}  // namespace PresentationOptions

// An error the notification services report (an authorisation request that
// failed, a remote registration the system refused).
struct NotificationError {
    std::string localizedDescription;
};
