#pragma once
// What the push plugin sends the web application: notification objects,
// device token texts, permission words and presentation options.

#include <any>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/values/BridgeValue.h"
#include "platform/notifications/UserNotification.h"

class PushNotificationError : public std::runtime_error {
public:
    enum class Case { tokenParsingFailed };
    PushNotificationError(Case errorCase, const std::string& message) : std::runtime_error(message), case_(errorCase) {}
    Case errorCase() const { return case_; }

    static PushNotificationError tokenParsingFailed();

private:
    Case case_;
};

// {"id", "title", "subtitle", "badge" (1 without one), "body", "data"} of a request.
BridgeObject makeNotificationRequestObject(const NotificationRequest& request);

// The device token of a registration: bytes as upper-case hexadecimal pairs,
// text unchanged. Throws PushNotificationError (tokenParsingFailed) for anything else.
std::string deviceTokenText(const std::any& token);

// "granted", "denied" or "prompt".
std::string permissionWord(AuthorizationStatus status);

// The option bits of the configured words; each word outside the table adds
// nothing and is reported with a console line.
unsigned presentationOptionsFromConfig(const std::vector<std::string>& words);
