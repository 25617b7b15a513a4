/*
 * Gives the web application the app's info, launch URL, state and language, and forwards system
 * notifications as events. load registers observers that reach the plugin only through a weak
 * handle, so a notification after destruction does nothing. URL notifications run on the posting
 * thread; lifecycle ones run on the main queue. Three methods always reject as unimplemented.
 */
#include "plugins/shell/app/AppPlugin.h"

#include "platform/bridge/AppOpenRelay.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Application.h"

namespace {

// One static table serves both the exported method list built in the constructors and the dispatch
// in invokeMethod, so the two cannot disagree.
const std::vector<PluginMethod<AppPlugin>>& methodTable() {
    static const std::vector<PluginMethod<AppPlugin>> table{
        {"exitApp", MethodReturnKind::promise, &AppPlugin::exitApp},
        {"getInfo", MethodReturnKind::promise, &AppPlugin::getInfo},
        {"getAppLanguage", MethodReturnKind::promise, &AppPlugin::getAppLanguage},
        {"getLaunchUrl", MethodReturnKind::promise, &AppPlugin::getLaunchUrl},
        {"getState", MethodReturnKind::promise, &AppPlugin::getState},
        {"minimizeApp", MethodReturnKind::promise, &AppPlugin::minimizeApp},
        {"toggleBackButtonHandler", MethodReturnKind::promise, &AppPlugin::toggleBackButtonHandler},
    };
    return table;
}

// Null when the key is absent or its value holds another type, because the pointer form of
// any_cast returns null on a mismatch.
template <class T>
const T* member(const PlatformDictionary& dictionary, const std::string& key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : std::any_cast<T>(&it->second);
}

}  // namespace

AppPlugin::AppPlugin() : pluginMethods(methodEntries(methodTable())) {}

AppPlugin::AppPlugin(BridgeHost* host, std::string pluginId, std::string pluginName)
    : BridgePlugin(host, std::move(pluginId), std::move(pluginName)),
      pluginMethods(methodEntries(methodTable())) {}

bool AppPlugin::invokeMethod(const std::string& name, const CallPtr& call) {
    return invokeFromTable(*this, methodTable(), name, call);
}

void AppPlugin::load() {
    auto& center = NotificationCenter::defaultCenter();
    // Wraps a body so it runs only while the plugin lives; the token goes into observers_ so the
    // observer can be removed when the plugin is destroyed.
    auto observe = [&](const std::string& name, NotificationCenter::Delivery delivery,
                       std::function<void(AppPlugin&, const Notification&)> body) {
        observers_.emplace_back(center, center.addObserver(name, delivery,
                                                           [weak = weakSelf_.handle(), body](const Notification& n) {
                                                               if (auto* plugin = weak.lock()) body(*plugin, n);
                                                           }));
    };
    using Delivery = NotificationCenter::Delivery;
    // URL-open events are emitted on whichever thread posts the notification.
    observe(hostUrlOpened, Delivery::postingThread,
            [](AppPlugin& p, const Notification& n) { p.handleUrlOpenedWithNotification(n); });
    observe(hostUniversalLinkOpened, Delivery::postingThread,
            [](AppPlugin& p, const Notification& n) { p.handleUniversalLinkWithNotification(n); });
    // Lifecycle observers ignore the notification's contents and run the body on the main queue.
    auto onMain = [&](const std::string& name, std::function<void(AppPlugin&)> body) {
        observe(name, Delivery::mainQueue, [body](AppPlugin& p, const Notification&) { body(p); });
    };
    // Becoming active and resigning active both map to "appStateChange", with isActive true and
    // false.
    onMain(UIApplicationDidBecomeActiveNotification,
           [](AppPlugin& p) { p.emitEvent("appStateChange", BridgeObject{{"isActive", true}}); });
    onMain(UIApplicationWillResignActiveNotification,
           [](AppPlugin& p) { p.emitEvent("appStateChange", BridgeObject{{"isActive", false}}); });
    // Background and foreground map to "pause" and "resume", with no data.
    onMain(UIApplicationDidEnterBackgroundNotification, [](AppPlugin& p) { p.emitEvent("pause"); });
    onMain(UIApplicationWillEnterForegroundNotification, [](AppPlugin& p) { p.emitEvent("resume"); });
}

void AppPlugin::handleUrlOpenedWithNotification(const Notification& notification) { sendUrlOpen(notification); }

void AppPlugin::handleUniversalLinkWithNotification(const Notification& notification) { sendUrlOpen(notification); }

void AppPlugin::sendUrlOpen(const Notification& notification) {
    // Only a dictionary object produces an event; any other object, or none, is ignored.
    auto* object = std::any_cast<PlatformDictionary>(&notification.object);
    if (!object) return;
    emitEvent("appUrlOpen", appUrlOpenData(*object), true);
}

BridgeObject AppPlugin::appUrlOpenData(const PlatformDictionary& object) {
    auto* url = member<Url>(object, "url");
    // Without a URL entry the payload is empty, and sendUrlOpen still emits it.
    if (!url) return {};
    PlatformDictionary options;
    // Missing options give an empty dictionary, so both ios fields become "".
    if (auto* given = member<PlatformDictionary>(object, "options")) options = *given;
    auto text = [&](const std::string& key) -> std::string {
        auto* value = member<std::string>(options, key);
        // An absent value, or one not held as a string, gives "".
        return value ? *value : std::string();
    };
    return {{"url", url->absoluteString()},
            {"iosSourceApplication", text(UIApplicationOpenURLOptionsSourceApplicationKey)},
            {"iosOpenInPlace", text(UIApplicationOpenURLOptionsOpenInPlaceKey)}};
}

void AppPlugin::getInfo(const CallPtr& call) {
    auto bundle = Bundle::main();
    // Without a bundle or its info dictionary there is nothing to report, so the call is rejected.
    if (!bundle || !bundle->infoDictionary()) {
        call->reject("Unable to get App Info");
        return;
    }
    // A missing key gives "" instead of leaving the field out.
    auto value = [&](const std::string& key) { return bundle->infoString(key).value_or(""); };
    call->resolve({{"name", value("CFBundleDisplayName")},
                   {"id", value("CFBundleIdentifier")},
                   {"build", value("CFBundleVersion")},
                   {"version", value("CFBundleShortVersionString")}});
}

void AppPlugin::getLaunchUrl(const CallPtr& call) {
    // Resolves with the last opened URL, or with no data when there is none.
    if (auto url = AppOpenRelay::shared()->lastOpenedUrl()) {
        call->resolve({{"url", url->absoluteString()}});
        return;
    }
    call->resolve();
}

void AppPlugin::getState(const CallPtr& call) {
    // The application state is read on the main queue, and the call is answered from there.
    MainQueue::shared().async([call] {
        bool active = Application::shared().applicationState() == ApplicationState::active;
        call->resolve({{"isActive", active}});
    });
}

void AppPlugin::getAppLanguage(const CallPtr& call) {
    auto bundle = Bundle::main();
    auto languages = bundle ? bundle->preferredLocalizations() : std::vector<std::string>{};
    // Uses the first preferred localization, or a null value when there is none or no main bundle.
    call->resolve({{"value", languages.empty() ? BridgeValue() : BridgeValue(languages.front())}});
}

// All three answer the call with the unimplemented rejection.
void AppPlugin::exitApp(const CallPtr& call) { call->rejectUnimplemented(); }
void AppPlugin::minimizeApp(const CallPtr& call) { call->rejectUnimplemented(); }
void AppPlugin::toggleBackButtonHandler(const CallPtr& call) { call->rejectUnimplemented(); }
