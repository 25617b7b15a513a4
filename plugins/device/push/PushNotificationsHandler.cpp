/*
 * Carries out the handler's work: permission requests go straight to the current notification
 * centre, while `willPresent` and `didReceive` build request objects and emit them through the
 * plugin link.
 */
#include "plugins/device/push/PushNotificationsHandler.h"

#include "platform/notifications/UserNotificationCenter.h"
#include "plugins/device/push/PushNotificationObjects.h"

PushNotificationsHandler::PluginLink PushNotificationsHandler::plugin() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so no emit runs while the mutex is held.
    return plugin_;
}

void PushNotificationsHandler::setPlugin(PluginLink plugin) {
    std::lock_guard lock(mutex_);
    plugin_ = std::move(plugin);
}

void PushNotificationsHandler::requestPermissions(
    std::function<void(bool granted, std::optional<NotificationError> error)> completion) {
    UserNotificationCenter::current().requestAuthorization(
        AuthorizationOptions::badge | AuthorizationOptions::sound | AuthorizationOptions::alert, std::move(completion));
}

void PushNotificationsHandler::checkPermissions(std::function<void(AuthorizationStatus status)> completion) {
    UserNotificationCenter::current().getNotificationSettings(
        [completion = std::move(completion)](NotificationSettings settings) { completion(settings.authorizationStatus); });
}

// Returns the option bits for a notification in the foreground; 0 when the plugin is gone or has
// no "presentationOptions" setting.
unsigned PushNotificationsHandler::willPresent(const UserNotification& notification) {
    auto object = makeNotificationRequestObject(notification.request);
    auto* target = plugin().lock();
    if (!target) return 0;
    // The event goes out before the options are read, so it is sent even when the options come to
    // 0; ["alert", 3] gives 0.
    target->emitEvent("pushNotificationReceived", object);
    auto configured = target->pluginSettings().settingArray("presentationOptions");
    if (!configured) return 0;
    std::vector<std::string> words;
    for (const auto& item : *configured) {
        // One entry that is not text voids the whole list.
        if (!item.isString()) return 0;
        words.push_back(*item.getString());
    }
    return presentationOptionsFromConfig(words);
}

void PushNotificationsHandler::didReceive(const NotificationResponse& response) {
    std::string action = response.actionIdentifier;
    // Only the default and dismiss identifiers are renamed; custom action identifiers pass through
    // unchanged.
    if (action == NotificationDefaultActionIdentifier) action = "tap";
    else if (action == NotificationDismissActionIdentifier) action = "dismiss";
    BridgeObject payload{{"actionId", action}};
    // "inputValue" is present only for responses that carry typed text.
    if (response.userText) payload["inputValue"] = *response.userText;
    payload["notification"] = makeNotificationRequestObject(response.notification.request);
    if (auto* target = plugin().lock()) target->emitEvent("pushNotificationActionPerformed", payload, true);
}
