/*
 * Bridges the web application's "show" and "hide" calls to a SplashScreen object. The load step
 * builds that object from the plugin's settings once a host view exists, and starts the launch
 * splash there. Each call reads its timing options with their defaults and forwards them. Without
 * a host view there is no SplashScreen, and both calls are rejected. A show call's promise settles
 * through the completion SplashScreen runs for that show, while a hide call settles as soon as the
 * fade-out has been asked for.
 */
#include "plugins/shell/splashscreen/SplashScreenPlugin.h"

#include "platform/bridge/BridgeHost.h"
#include "platform/foundation/AsciiText.h"

namespace {

const std::vector<PluginMethod<SplashScreenPlugin>>& methodTable() {
    static const std::vector<PluginMethod<SplashScreenPlugin>> table{
        {"show", MethodReturnKind::promise, &SplashScreenPlugin::show},
        {"hide", MethodReturnKind::promise, &SplashScreenPlugin::hide},
    };
    return table;
}

// "small" in any letter case gives the medium indicator; any other text, an empty one included,
// gives the large one.
ActivityIndicatorStyle spinnerStyleFrom(const std::string& text) {
    return Ascii::equalsIgnoringCase(text, "small") ? ActivityIndicatorStyle::medium : ActivityIndicatorStyle::large;
}

}  // namespace

SplashScreenSettings readSplashSettings(const BridgeCall& call) {
    SplashScreenSettings settings;
    settings.showDuration = call.intOption("showDuration", settings.showDuration);
    settings.fadeInDuration = call.intOption("fadeInDuration", settings.fadeInDuration);
    settings.fadeOutDuration = call.intOption("fadeOutDuration", settings.fadeOutDuration);
    settings.autoHide = call.boolOption("autoHide", settings.autoHide);
    return settings;
}

SplashScreenPlugin::SplashScreenPlugin() : pluginMethods(methodEntries(methodTable())) {}

SplashScreenPlugin::SplashScreenPlugin(BridgeHost* host, std::string pluginId, std::string pluginName)
    : BridgePlugin(host, std::move(pluginId), std::move(pluginName)), pluginMethods(methodEntries(methodTable())) {}

bool SplashScreenPlugin::invokeMethod(const std::string& name, const CallPtr& call) {
    return invokeFromTable(*this, methodTable(), name, call);
}

void SplashScreenPlugin::load() {
    auto* controller = host() ? host()->hostViewController() : nullptr;
    auto rootView = controller ? controller->view() : nullptr;
    // Without a root view no SplashScreen is made, so every later show and hide call rejects.
    if (!rootView) return;
    splashScreen = std::make_shared<SplashScreen>(rootView, readSplashConfig());
    splashScreen->showLaunchSplash();
}

SplashScreenConfig SplashScreenPlugin::readSplashConfig() const {
    const auto& settings = pluginSettings();
    SplashScreenConfig config;
    // A hex text that colorFromHex cannot read leaves the colour unset, as if there were no
    // setting.
    if (auto color = settings.settingString("backgroundColor")) config.backgroundColor = colorFromHex(*color);
    if (auto style = settings.settingString("iosSpinnerStyle")) config.spinnerStyle = spinnerStyleFrom(*style);
    if (auto color = settings.settingString("spinnerColor")) config.spinnerColor = colorFromHex(*color);
    config.showSpinner = settings.settingBool("showSpinner", false);
    // An absent setting gives 500 ms.
    config.launchShowDuration = settings.settingInt("launchShowDuration").value_or(500);
    config.launchAutoHide = settings.settingBool("launchAutoHide", true);
    return config;
}

void SplashScreenPlugin::show(const CallPtr& call) {
    auto settings = readSplashSettings(*call);
    if (!splashScreen) {
        call->reject("Unable to show Splash Screen");
        return;
    }
    // The completion holds the call and resolves it when SplashScreen runs it, so the promise
    // stays open until then.
    splashScreen->show(settings, [call] { call->resolve(); });
}

void SplashScreenPlugin::hide(const CallPtr& call) {
    auto settings = readSplashSettings(*call);
    if (!splashScreen) {
        call->reject("Unable to hide Splash Screen");
        return;
    }
    splashScreen->hide(settings.fadeOutDuration);
    // Resolves right away, before the fade-out has run or even been started on the main queue.
    call->resolve();
}
