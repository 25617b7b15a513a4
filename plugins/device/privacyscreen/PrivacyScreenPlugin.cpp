/*
 * Bridge plugin that gives the web application `enable` and `disable` and forwards application
 * notifications to a PrivacyScreen. The load step reads the plugin settings into a
 * PrivacyScreenConfig, builds the implementation with the app delegate's window and registers five
 * observers; `enable` and `disable` calls made before that step are rejected. Capture changes and
 * screenshots become events for the web application without passing through the implementation.
 */
#include "plugins/device/privacyscreen/PrivacyScreenPlugin.h"

#include "platform/bridge/BridgeHost.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Screen.h"

namespace {

const std::vector<PluginMethod<PrivacyScreenPlugin>>& methodTable() {
    // Built once; the exported names and the dispatch both read this one table.
    static const std::vector<PluginMethod<PrivacyScreenPlugin>> table{
        {"enable", MethodReturnKind::promise, &PrivacyScreenPlugin::enable},
        {"disable", MethodReturnKind::promise, &PrivacyScreenPlugin::disable},
    };
    return table;
}

}  // namespace

PrivacyScreenPlugin::PrivacyScreenPlugin() : pluginMethods(methodEntries(methodTable())) {}

PrivacyScreenPlugin::PrivacyScreenPlugin(BridgeHost* host, std::string pluginId, std::string pluginName)
    : BridgePlugin(host, std::move(pluginId), std::move(pluginName)), pluginMethods(methodEntries(methodTable())) {}

bool PrivacyScreenPlugin::invokeMethod(const std::string& name, const CallPtr& call) {
    return invokeFromTable(*this, methodTable(), name, call);
}

PrivacyScreenConfig PrivacyScreenPlugin::readPrivacyScreenConfig() const {
    const auto& settings = pluginSettings();
    PrivacyScreenConfig config;
    config.enable = settings.settingBool("enable", true);
    // The empty default gives the gray cover with no image.
    config.imageName = settings.settingString("imageName", "");
    config.contentMode = settings.settingString("contentMode", "center");
    config.preventScreenshots = settings.settingBool("preventScreenshots", true);
    return config;
}

void PrivacyScreenPlugin::load() {
    auto delegate = Application::shared().delegate();
    // Without a delegate window the implementation is built with none, and screenshot prevention
    // does nothing.
    auto window = delegate ? delegate->window() : nullptr;
    implementation = std::make_unique<PrivacyScreen>(weakSelf_.handle(), readPrivacyScreenConfig(), std::move(window));

    auto& center = NotificationCenter::defaultCenter();
    auto observe = [&](const std::string& name, void (PrivacyScreenPlugin::*handler)()) {
        // The tokens go with the plugin, so the handler never outlives it.
        auto token = center.addObserver(name, NotificationCenter::Delivery::postingThread,
                                        [this, handler](const Notification&) { (this->*handler)(); });
        observers_.emplace_back(center, token);
    };
    observe(UIApplicationDidBecomeActiveNotification, &PrivacyScreenPlugin::handleDidBecomeActiveNotification);
    observe(UIApplicationWillResignActiveNotification, &PrivacyScreenPlugin::handleWillResignActiveNotification);
    observe(UIScreenCapturedDidChangeNotification, &PrivacyScreenPlugin::handleCapturedDidChangeNotification);
    observe(UIApplicationUserDidTakeScreenshotNotification, &PrivacyScreenPlugin::handleUserDidTakeScreenshotNotification);
    observe(UIApplicationDidChangeStatusBarOrientationNotification,
            &PrivacyScreenPlugin::handleDidChangeStatusBarOrientationNotification);
}

void PrivacyScreenPlugin::enable(const CallPtr& call) {
    if (!implementation) {
        call->reject(kPrivacyScreenNotInitialisedMessage);
        return;
    }
    // The call is resolved from the main queue, after the secure-entry step it follows.
    implementation->enable([call] { call->resolve(); });
}

void PrivacyScreenPlugin::disable(const CallPtr& call) {
    if (!implementation) {
        call->reject(kPrivacyScreenNotInitialisedMessage);
        return;
    }
    implementation->disable([call] { call->resolve(); });
}

void PrivacyScreenPlugin::handleDidBecomeActiveNotification() {
    if (implementation) implementation->handleDidBecomeActiveNotification();
}

void PrivacyScreenPlugin::handleWillResignActiveNotification() {
    // The flag is checked here and again inside the implementation.
    if (implementation && implementation->isEnabled()) implementation->handleWillResignActiveNotification();
}

void PrivacyScreenPlugin::handleCapturedDidChangeNotification() {
    // Reads the capture state when the notification arrives: captured gives
    // "screenRecordingStarted", otherwise "screenRecordingStopped".
    emitEvent(Screen::main().isCaptured() ? "screenRecordingStarted" : "screenRecordingStopped");
}

void PrivacyScreenPlugin::handleUserDidTakeScreenshotNotification() { emitEvent("screenshotTaken"); }

void PrivacyScreenPlugin::handleDidChangeStatusBarOrientationNotification() {
    // Only with a web view to resize to the main screen's bounds.
    if (implementation && hostWebView()) implementation->handleDidChangeStatusBarOrientationNotification();
}
