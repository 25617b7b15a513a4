/*
 * Exposes the web application's status bar calls and hands them to a StatusBar built in the load
 * step. Most calls resolve at once and queue their work through onMain, which drops the work if
 * the plugin or the bar is gone by the time it runs. setStyle works on the calling thread, and
 * getInfo answers from the main queue. Visibility and overlay changes are followed by an event
 * that carries the bar's info.
 */
#include "plugins/shell/statusbar/StatusBarPlugin.h"

#include "platform/foundation/MainQueue.h"

namespace {

// Built once, on first use; invokeMethod and the exported method entries both read this table.
const std::vector<PluginMethod<StatusBarPlugin>>& methodTable() {
    static const std::vector<PluginMethod<StatusBarPlugin>> table{
        {"setStyle", MethodReturnKind::promise, &StatusBarPlugin::setStyle},
        {"setBackgroundColor", MethodReturnKind::promise, &StatusBarPlugin::setBackgroundColor},
        {"show", MethodReturnKind::promise, &StatusBarPlugin::show},
        {"hide", MethodReturnKind::promise, &StatusBarPlugin::hide},
        {"getInfo", MethodReturnKind::promise, &StatusBarPlugin::getInfo},
        {"setOverlaysWebView", MethodReturnKind::promise, &StatusBarPlugin::setOverlaysWebView},
    };
    return table;
}

// An option of exactly that kind in the call's options, else nothing.
const BridgeValue* option(const CallPtr& call, const std::string& key) { return findValue(call->optionMap(), key); }

}  // namespace

StatusBarPlugin::StatusBarPlugin() : pluginMethods(methodEntries(methodTable())) {}

StatusBarPlugin::StatusBarPlugin(BridgeHost* host, std::string pluginId, std::string pluginName)
    : BridgePlugin(host, std::move(pluginId), std::move(pluginName)),
      pluginMethods(methodEntries(methodTable())) {}

// The status bar's observers go with it; pending main-queue work finds the plugin gone.
StatusBarPlugin::~StatusBarPlugin() = default;

bool StatusBarPlugin::invokeMethod(const std::string& name, const CallPtr& call) {
    return invokeFromTable(*this, methodTable(), name, call);
}

void StatusBarPlugin::load() {
    // Without a host no bar is made; onMain then finds no bar and drops all work, and getInfo
    // rejects.
    if (!host()) return;
    auto config = readStatusBarConfig();
    auto bar = std::make_shared<StatusBar>(host());
    // observeBridgeNotifications uses weak_from_this, so the bar must already be owned by a
    // shared_ptr at this point.
    bar->observeBridgeNotifications(config);
    statusBar = std::move(bar);
}

StatusBarConfig StatusBarPlugin::readStatusBarConfig() const {
    StatusBarConfig config;
    const auto& settings = pluginSettings();
    config.overlaysWebView = settings.settingBool("overlaysWebView", true);
    if (auto color = settings.settingString("backgroundColor"))
        config.backgroundColor = colorFromHex(*color).value_or(Color::black());
    if (auto style = settings.settingString("style")) config.style = parseStatusBarStyle(*style);
    return config;
}

void StatusBarPlugin::onMain(std::function<void(StatusBarPlugin&, StatusBar&)> work) {
    // Both references are weak, and both are checked when the work runs.
    std::weak_ptr<StatusBar> weakBar = statusBar;
    MainQueue::shared().async([weakPlugin = weakSelf_.handle(), weakBar, work = std::move(work)] {
        auto* plugin = weakPlugin.lock();
        auto bar = weakBar.lock();
        if (plugin && bar) work(*plugin, *bar);
    });
}

void StatusBarPlugin::emitInfo(const std::string& event, const StatusBar& bar) {
    emitEvent(event, statusBarInfoDictionary(bar.getInfo()));
}

void StatusBarPlugin::setStyle(const CallPtr& call) {
    auto* style = option(call, "style");
    // Runs on the caller's thread. A missing or non-string style is ignored, and the call still
    // resolves with an empty object.
    if (style && style->isString() && statusBar) statusBar->setStyle(parseStatusBarStyle(*style->getString()));
    call->resolve(BridgeObject{});
}

void StatusBarPlugin::setBackgroundColor(const CallPtr& call) {
    auto* text = option(call, "color");
    auto color = text && text->isString() ? colorFromHex(*text->getString()) : std::nullopt;
    // The colour is parsed here; an absent or unreadable one changes nothing, yet the call still
    // resolves.
    if (color) onMain([color = *color](StatusBarPlugin&, StatusBar& bar) { bar.setBackgroundColor(color); });
    call->resolve();
}

void StatusBarPlugin::show(const CallPtr& call) {
    // An absent animation defaults to "FADE", and parseStatusBarAnimation maps any other unknown
    // text to fade too.
    auto animation = call->stringOption("animation", "FADE");
    // The call resolves before this runs, so the event rather than the promise reports the
    // outcome. The info is read right after show, before its delayed relayout.
    onMain([animation](StatusBarPlugin& plugin, StatusBar& bar) {
        bar.show(animation);
        plugin.emitInfo(plugin.statusBarVisibilityChanged, bar);
    });
    call->resolve();
}

void StatusBarPlugin::hide(const CallPtr& call) {
    auto animation = call->stringOption("animation", "FADE");
    onMain([animation](StatusBarPlugin& plugin, StatusBar& bar) {
        bar.hide(animation);
        plugin.emitInfo(plugin.statusBarVisibilityChanged, bar);
    });
    call->resolve();
}

void StatusBarPlugin::getInfo(const CallPtr& call) {
    if (!statusBar) {
        // Without a host there is no status bar to describe; say so rather than leave the call open.
        call->reject("Unable to get status bar info: the plugin has no host view");
        return;
    }
    std::weak_ptr<StatusBar> weak = statusBar;
    // The bar is read on the main queue; if it is gone by then, the call is rejected with the same
    // message.
    MainQueue::shared().async([weak, call] {
        if (auto bar = weak.lock()) {
            call->resolve(statusBarInfoDictionary(bar->getInfo()));
        } else {
            call->reject("Unable to get status bar info: the plugin has no host view");
        }
    });
}

void StatusBarPlugin::setOverlaysWebView(const CallPtr& call) {
    auto* overlay = option(call, "overlay");
    // A missing or non-boolean overlay changes nothing and emits no event.
    if (overlay && overlay->isBool()) {
        onMain([value = *overlay->getBool()](StatusBarPlugin& plugin, StatusBar& bar) {
            bar.setOverlaysWebView(value);
            plugin.emitInfo(plugin.statusBarOverlayChanged, bar);
        });
    }
    call->resolve();
}
