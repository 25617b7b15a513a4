#pragma once
// Push notifications: registration and the device token, the user's
// permission, the notifications delivered to the app, and events for
// notifications shown in the foreground and the user's actions on them.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/bridge/BridgePlugin.h"
#include "platform/bridge/WeakSelf.h"
#include "platform/foundation/NotificationCenter.h"
#include "plugins/device/push/PushNotificationsHandler.h"

// The answer of the delivered-notification methods before the system answered a registration.
inline const std::string kPushNotRegisteredMessage = "Push notifications are not registered";
inline const std::string kPushMissingNotificationsMessage = "Must supply notifications to remove";
inline const std::string kPushChannelsUnavailableMessage = "Not available on iOS";

class PushNotificationsPlugin final : public BridgePlugin {
public:
    PushNotificationsPlugin();
    PushNotificationsPlugin(BridgeHost* host, std::string pluginId, std::string pluginName);

    ExportedPlugin exportedPlugin() const override { return {identifier, jsName, pluginMethods}; }
    bool invokeMethod(const std::string& name, const CallPtr& call) override;
    void load() override;

    void registerForPush(const CallPtr& call);  // "register", a keyword in C++
    void unregister(const CallPtr& call);
    void checkPermissions(const CallPtr& call);
    void requestPermissions(const CallPtr& call);
    void getDeliveredNotifications(const CallPtr& call);
    void removeAllDeliveredNotifications(const CallPtr& call);
    void removeDeliveredNotifications(const CallPtr& call);
    void createChannel(const CallPtr& call);
    void listChannels(const CallPtr& call);
    void deleteChannel(const CallPtr& call);

    // The runtime's registration notifications (on the posting thread).
    void didRegisterForRemoteNotifications(const Notification& notification);
    void didFailToRegisterForRemoteNotifications(const Notification& notification);

    const std::shared_ptr<PushNotificationsHandler>& handler() const { return notificationDelegateHandler; }
    bool registrationAnswered() const { return appDelegateRegistrationCalled; }

    const std::string identifier = "PushNotificationsPlugin";
    const std::string jsName = "PushNotifications";
    const std::vector<PluginMethodEntry> pluginMethods;

private:
    // Rejects the call and answers false while no registration notification has arrived.
    bool requireRegistration(const CallPtr& call) const;

    const std::shared_ptr<PushNotificationsHandler> notificationDelegateHandler =
        std::make_shared<PushNotificationsHandler>();
    // Written on the posting thread, read on call threads; only ever goes from false to true.
    std::atomic<bool> appDelegateRegistrationCalled{false};
    std::vector<ObserverToken> observers_;  // go before the rest of the plugin
    WeakSelf<BridgePlugin> weakSelf_{this};
};
