/*
 * Keeps a plugin's host, id, name and settings, and passes events, listener checks, the web view
 * and the host view on to that host. Each of these does nothing, or answers null or false, while
 * no host is attached.
 */
#include "platform/bridge/BridgePlugin.h"

#include "platform/bridge/BridgeHost.h"
#include "platform/ui/ViewController.h"

BridgePlugin::BridgePlugin(BridgeHost* host, std::string pluginId, std::string pluginName) {
    attach(host, std::move(pluginId), std::move(pluginName));
}

void BridgePlugin::attach(BridgeHost* host, std::string pluginId, std::string pluginName) {
    host_ = host;
    pluginId_ = std::move(pluginId);
    pluginName_ = std::move(pluginName);
    // Settings are looked up by the plugin's name; without a host the plugin gets default
    // settings.
    settings_ = host_ ? host_->settingsFor(pluginName_) : PluginSettings();
}

WebView* BridgePlugin::hostWebView() const { return host_ ? host_->hostWebView() : nullptr; }

void BridgePlugin::emitEvent(const std::string& event, const std::optional<BridgeObject>& data, bool keepUntilHeard) {
    // Absent data is sent as an empty object, so listeners always receive an object.
    if (host_) host_->emitPluginEvent(pluginName_, event, data.value_or(BridgeObject{}), keepUntilHeard);
}

bool BridgePlugin::hasListeners(const std::string& event) const {
    return host_ && host_->hasListeners(pluginName_, event);
}

void BridgePlugin::centerPopover(ViewController& controller, std::optional<Size> preferredSize) const {
    if (!host_ || !host_->hostViewController()) return;
    auto view = host_->hostViewController()->view();
    if (!view) return;
    auto bounds = view->bounds();
    ViewController::Popover popover = controller.popover();
    popover.sourceView = view;
    // A zero-size rectangle at the centre of the host view. For example, 400 by 300 bounds give a
    // point at 200, 150 for the popover to sit on.
    popover.sourceRect = makeRect(bounds.width() / 2, bounds.height() / 2, 0, 0);
    popover.permittedArrowDirectionsNone = true;
    if (preferredSize) popover.preferredContentSize = preferredSize;
    controller.setPopover(popover);
}
