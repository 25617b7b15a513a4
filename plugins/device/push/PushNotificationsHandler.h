#pragma once
// The push plugin's presentation handler, installed in the host's
// user-notification dispatcher: it turns foreground notifications and the
// user's responses into events of its plugin, and asks the notification
// centre for permission.
//
// The host keeps the handler; the handler reaches its plugin through a weak
// link, so once the plugin is gone it sends nothing and presents without
// options. The link is set in the plugin's load step and read on the
// dispatcher's thread (guarded); the plugin is used only on the main thread,
// where it is destroyed.

#include <functional>
#include <mutex>
#include <optional>

#include "platform/bridge/BridgeHost.h"
#include "platform/bridge/BridgePlugin.h"
#include "platform/bridge/WeakSelf.h"
#include "platform/notifications/UserNotification.h"

class PushNotificationsHandler final : public PushPresentationHandler {
public:
    using PluginLink = WeakSelf<BridgePlugin>::Handle;

    PluginLink plugin() const;
    void setPlugin(PluginLink plugin);

    // Asks for badge, sound and alert; the completion runs where the notification centre completes.
    void requestPermissions(std::function<void(bool granted, std::optional<NotificationError> error)> completion);
    void checkPermissions(std::function<void(AuthorizationStatus status)> completion);

    unsigned willPresent(const UserNotification& notification) override;
    void didReceive(const NotificationResponse& response) override;

private:
    mutable std::mutex mutex_;  // guards plugin_
    PluginLink plugin_;
};
