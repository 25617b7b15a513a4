#pragma once
// Notifications the host view controller posts on the default centre, with
// no object, on the main thread.

#include <string>

// The host view appeared (at launch, and again after a presented view controller went away).
inline const std::string hostViewAppeared = "hostViewAppeared";
// The user tapped the status bar.
inline const std::string hostStatusBarTapped = "hostStatusBarTapped";
// The host view is about to take a new size; user information "width" and "height" (double).
inline const std::string hostViewWillResize = "hostViewWillResize";

// Remote-notification registration, posted by the runtime when the platform
// answers: the object is the device token (`std::vector<std::uint8_t>`, or
// `std::string`), or the error (`NotificationError`, or none).
inline const std::string hostRemoteRegistrationSucceeded = "hostRemoteRegistrationSucceeded";
inline const std::string hostRemoteRegistrationFailed = "hostRemoteRegistrationFailed";
