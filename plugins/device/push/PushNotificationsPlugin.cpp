/*
 * Bridge plugin for remote push registration and delivered notifications. The load step installs
 * the shared handler in the host's dispatcher, links it back to this plugin and observes the
 * host's registration success and failure notifications. Those notifications become events and set
 * the flag that the delivered-notification methods require. Permission calls go through the
 * handler, register and unregister are queued on the main queue, and channel methods are always
 * rejected as unimplemented.
 */
#include "plugins/device/push/PushNotificationsPlugin.h"

#include "platform/bridge/BridgeHost.h"
#include "platform/bridge/HostNotifications.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/TextError.h"
#include "platform/notifications/RemoteNotifications.h"
#include "platform/notifications/UserNotificationCenter.h"
#include "plugins/device/push/PushNotificationObjects.h"

namespace {

const std::vector<PluginMethod<PushNotificationsPlugin>>& methodTable() {
    using P = PushNotificationsPlugin;
    static const std::vector<PluginMethod<P>> table{
        {"register", MethodReturnKind::promise, &P::registerForPush},
        {"unregister", MethodReturnKind::promise, &P::unregister},
        {"checkPermissions", MethodReturnKind::promise, &P::checkPermissions},
        {"requestPermissions", MethodReturnKind::promise, &P::requestPermissions},
        {"getDeliveredNotifications", MethodReturnKind::promise, &P::getDeliveredNotifications},
        {"removeAllDeliveredNotifications", MethodReturnKind::promise, &P::removeAllDeliveredNotifications},
        {"removeDeliveredNotifications", MethodReturnKind::promise, &P::removeDeliveredNotifications},
        {"createChannel", MethodReturnKind::promise, &P::createChannel},
        {"listChannels", MethodReturnKind::promise, &P::listChannels},
        {"deleteChannel", MethodReturnKind::promise, &P::deleteChannel},
    };
    return table;
}

// The "id" texts of a list of objects (the empty text for an object without
// one); nothing without a list, or when an element is not an object.
std::optional<std::vector<std::string>> identifiersToRemove(const std::optional<BridgeArray>& notifications) {
    // Examples: [{"id": "a"}, {}] gives ["a", ""], and [{"id": "a"}, 5] gives nothing, so the call
    // is rejected; an empty list passes with no identifiers.
    if (!notifications) return std::nullopt;
    std::vector<std::string> identifiers;
    for (const auto& item : *notifications) {
        const auto* object = item.getObject();
        if (!object) return std::nullopt;
        const auto* id = findValue(*object, "id");
        identifiers.push_back(id && id->isString() ? *id->getString() : std::string());
    }
    return identifiers;
}

}  // namespace

PushNotificationsPlugin::PushNotificationsPlugin() : pluginMethods(methodEntries(methodTable())) {}

PushNotificationsPlugin::PushNotificationsPlugin(BridgeHost* host, std::string pluginId, std::string pluginName)
    : BridgePlugin(host, std::move(pluginId), std::move(pluginName)), pluginMethods(methodEntries(methodTable())) {}

bool PushNotificationsPlugin::invokeMethod(const std::string& name, const CallPtr& call) {
    return invokeFromTable(*this, methodTable(), name, call);
}

void PushNotificationsPlugin::load() {
    // Without a host the handler is not installed, but it still gets the plugin link.
    if (host()) host()->userNotificationDispatcher().setPushHandler(notificationDelegateHandler);
    notificationDelegateHandler->setPlugin(weakSelf_.handle());

    auto& center = NotificationCenter::defaultCenter();
    auto observe = [&](const std::string& name, void (PushNotificationsPlugin::*handler)(const Notification&)) {
        // The tokens go with the plugin, so the handler never outlives it.
        auto token = center.addObserver(name, NotificationCenter::Delivery::postingThread,
                                        [this, handler](const Notification& n) { (this->*handler)(n); });
        observers_.emplace_back(center, token);
    };
    observe(hostRemoteRegistrationSucceeded, &PushNotificationsPlugin::didRegisterForRemoteNotifications);
    observe(hostRemoteRegistrationFailed, &PushNotificationsPlugin::didFailToRegisterForRemoteNotifications);
}

void PushNotificationsPlugin::didRegisterForRemoteNotifications(const Notification& notification) {
    // Set on success and failure alike; `requireRegistration` only asks whether either
    // notification has arrived.
    appDelegateRegistrationCalled = true;
    try {
        emitEvent("registration", BridgeObject{{"value", deviceTokenText(notification.object)}});
    } catch (const PushNotificationError& error) {
        // A token that is neither bytes nor text becomes "registrationError" with the error's
        // message.
        emitEvent("registrationError", BridgeObject{{"error", errorMessage(error)}});
    }
}

void PushNotificationsPlugin::didFailToRegisterForRemoteNotifications(const Notification& notification) {
    appDelegateRegistrationCalled = true;
    // An object that is not a NotificationError sets the flag but emits nothing.
    if (auto* error = std::any_cast<NotificationError>(&notification.object))
        emitEvent("registrationError", BridgeObject{{"error", error->localizedDescription}});
}

void PushNotificationsPlugin::registerForPush(const CallPtr& call) {
    MainQueue::shared().async([] { RemoteNotifications::shared().registerForRemoteNotifications(); });
    // Resolves before registration runs; the outcome arrives later as a "registration" or
    // "registrationError" event.
    call->resolve();
}

void PushNotificationsPlugin::unregister(const CallPtr& call) {
    MainQueue::shared().async([call] {
        RemoteNotifications::shared().unregisterForRemoteNotifications();
        // Unlike `register`, this call is answered only after unregistering has run on the main
        // queue.
        call->resolve();
    });
}

void PushNotificationsPlugin::checkPermissions(const CallPtr& call) {
    notificationDelegateHandler->checkPermissions(
        [call](AuthorizationStatus status) { call->resolve({{"receive", permissionWord(status)}}); });
}

void PushNotificationsPlugin::requestPermissions(const CallPtr& call) {
    notificationDelegateHandler->requestPermissions([call](bool granted, std::optional<NotificationError> error) {
        if (error) {
            call->reject(error->localizedDescription);
            return;
        }
        // Without an error the answer is only "granted" or "denied", never "prompt".
        call->resolve({{"receive", granted ? "granted" : "denied"}});
    });
}

bool PushNotificationsPlugin::requireRegistration(const CallPtr& call) const {
    if (appDelegateRegistrationCalled) return true;
    call->reject(kPushNotRegisteredMessage);
    return false;
}

void PushNotificationsPlugin::getDeliveredNotifications(const CallPtr& call) {
    if (!requireRegistration(call)) return;
    UserNotificationCenter::current().getDeliveredNotifications([call](std::vector<UserNotification> delivered) {
        BridgeArray notifications;
        notifications.reserve(delivered.size());
        for (const auto& notification : delivered)
            notifications.emplace_back(makeNotificationRequestObject(notification.request));
        call->resolve({{"notifications", std::move(notifications)}});
    });
}

void PushNotificationsPlugin::removeDeliveredNotifications(const CallPtr& call) {
    if (!requireRegistration(call)) return;
    // A missing list, or any element that is not an object, rejects the whole call.
    auto identifiers = identifiersToRemove(call->arrayOption("notifications"));
    if (!identifiers) {
        call->reject(kPushMissingNotificationsMessage);
        return;
    }
    UserNotificationCenter::current().removeDeliveredNotifications(std::move(*identifiers));
    call->resolve();
}

void PushNotificationsPlugin::removeAllDeliveredNotifications(const CallPtr& call) {
    if (!requireRegistration(call)) return;
    UserNotificationCenter::current().removeAllDeliveredNotifications();
    // The badge reset is queued on the main queue, so the call may resolve before it runs.
    MainQueue::shared().async([] { RemoteNotifications::shared().setApplicationIconBadgeNumber(0); });
    call->resolve();
}

// All three channel methods reject with the same unimplemented message.
void PushNotificationsPlugin::createChannel(const CallPtr& call) { call->rejectUnimplemented(kPushChannelsUnavailableMessage); }
void PushNotificationsPlugin::listChannels(const CallPtr& call) { call->rejectUnimplemented(kPushChannelsUnavailableMessage); }
void PushNotificationsPlugin::deleteChannel(const CallPtr& call) { call->rejectUnimplemented(kPushChannelsUnavailableMessage); }
