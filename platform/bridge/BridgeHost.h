#pragma once
// The runtime object behind every plugin: the host view controller and web
// view, the app-level settings, the status bar state the host draws, retained
// calls, scripts and window events in the page, and the push handler slot.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/bridge/BridgeCall.h"
#include "platform/bridge/EventRouter.h"
#include "platform/bridge/PluginSettings.h"
#include "platform/foundation/Url.h"
#include "platform/notifications/UserNotification.h"
#include "platform/ui/StatusBarState.h"
#include "platform/ui/WebHostViewController.h"
#include "platform/ui/WebView.h"

// Shows notifications in the foreground and takes the user's responses.
class PushPresentationHandler {
public:
    virtual ~PushPresentationHandler() = default;
    // Returns the presentation option bits (PresentationOptions) for a notification shown in the foreground.
    virtual unsigned willPresent(const UserNotification& notification) = 0;
    // The user's response to a notification.
    virtual void didReceive(const NotificationResponse& response) = 0;
};

class UserNotificationDispatcher {
public:
    void setPushHandler(std::shared_ptr<PushPresentationHandler> handler);
    std::shared_ptr<PushPresentationHandler> pushHandler() const;

private:
    mutable std::mutex mutex_;  // guards pushHandler_
    std::shared_ptr<PushPresentationHandler> pushHandler_;
};

// The resolved path of a file URL (no host, or "localhost") that names an
// existing regular file below the device root (AppContainer::current); nothing
// for anything else. Links are resolved before the test.
std::optional<std::filesystem::path> deviceFileOfUrl(const Url& fileUrl);
// The same for an existing item of any kind (file, folder, ...).
std::optional<std::filesystem::path> deviceItemOfUrl(const Url& fileUrl);

class BridgeHost {
public:
    struct Parts {
        std::shared_ptr<EventRouter> events;
        std::shared_ptr<WebHostViewController> viewController;
        std::shared_ptr<WebView> webView;
        BridgeAppSettings appSettings;
        BridgeObject pluginConfiguration;  // "plugins" section: jsName → settings
        std::filesystem::path webRoot;     // folder the web view serves files from
    };
    explicit BridgeHost(Parts parts);

    WebHostViewController* hostViewController() const { return parts_.viewController.get(); }
    std::shared_ptr<WebHostViewController> hostViewControllerShared() const { return parts_.viewController; }
    WebView* hostWebView() const { return parts_.webView.get(); }
    std::shared_ptr<WebView> hostWebViewShared() const { return parts_.webView; }
    const BridgeAppSettings& appSettings() const { return parts_.appSettings; }
    PluginSettings settingsFor(const std::string& jsName) const;

    // Status bar state drawn by the host (read and written from any thread).
    bool hostStatusBarShown() const;
    void setHostStatusBarShown(bool shown);
    StatusBarStyle hostStatusBarStyle() const;
    void setHostStatusBarStyle(StatusBarStyle style);
    StatusBarAnimation hostStatusBarAnimation() const;
    void setHostStatusBarAnimation(StatusBarAnimation animation);

    // A retained call stays answerable after its method returned, until dropped.
    void retainCall(const CallPtr& call);
    void dropCall(const CallPtr& call);
    CallPtr retainedCall(const std::string& callId) const;

    // Scripts and events in the web page.
    void runScript(const std::string& script);
    void fireWindowEvent(const std::string& event, const std::optional<std::string>& data = std::nullopt);
    void fireDomEvent(const std::string& event, const std::string& target, const std::optional<std::string>& data = std::nullopt);

    // Plugin events (through BridgePlugin::emitEvent).
    void emitPluginEvent(const std::string& jsName, const std::string& event, const BridgeObject& data, bool keepUntilHeard);
    bool hasListeners(const std::string& jsName, const std::string& event) const;

    // The URL under which the web view loads a file: for a file of
    // `deviceFileOfUrl`, "pellora://localhost/_pellora_file_" followed by the
    // file's resolved path; nothing for anything else.
    std::optional<Url> webPathForFile(const Url& fileUrl) const;
    // Whether the app runs in a simulator: true unless the simulated device
    // says otherwise ("sim/device" {simulator}).
    bool runsInSimulator() const;
    void setRunsInSimulator(bool simulator);

    UserNotificationDispatcher& userNotificationDispatcher() { return notifications_; }

private:
    Parts parts_;
    UserNotificationDispatcher notifications_;
    mutable std::mutex mutex_;  // guards the status bar fields, runsInSimulator_ and retained_
    bool statusBarShown_ = true;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::defaultStyle;
    StatusBarAnimation statusBarAnimation_ = StatusBarAnimation::fade;
    bool runsInSimulator_ = true;
    std::map<std::string, CallPtr> retained_;
};
