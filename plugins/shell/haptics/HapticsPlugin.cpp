/*
 * Bridges the web application's Haptics calls to one Haptics object per plugin. invokeMethod
 * dispatches each call by name through a static method table. Each handler reads its options on
 * the calling thread, queues the matching Haptics operation on the main queue and resolves the
 * call at once, so the promise settles before any feedback plays. The Haptics object is held by a
 * shared pointer that every queued task copies, so it outlives the plugin for as long as work is
 * queued.
 */
#include "plugins/shell/haptics/HapticsPlugin.h"

#include "platform/foundation/MainQueue.h"

namespace {

const std::vector<PluginMethod<HapticsPlugin>>& methodTable() {
    // Built once on first use and shared by every instance; each entry pairs a name the page can
    // call with the member that handles it.
    static const std::vector<PluginMethod<HapticsPlugin>> table{
        {"impact", MethodReturnKind::promise, &HapticsPlugin::impact},
        {"notification", MethodReturnKind::promise, &HapticsPlugin::notification},
        {"selectionStart", MethodReturnKind::promise, &HapticsPlugin::selectionStart},
        {"selectionChanged", MethodReturnKind::promise, &HapticsPlugin::selectionChanged},
        {"selectionEnd", MethodReturnKind::promise, &HapticsPlugin::selectionEnd},
        {"vibrate", MethodReturnKind::promise, &HapticsPlugin::vibrate},
    };
    return table;
}

constexpr double kDefaultVibrationMilliseconds = 300;

}  // namespace

HapticsPlugin::HapticsPlugin() : pluginMethods(methodEntries(methodTable())), implementation(std::make_shared<Haptics>()) {}

HapticsPlugin::HapticsPlugin(BridgeHost* host, std::string pluginId, std::string pluginName)
    : BridgePlugin(host, std::move(pluginId), std::move(pluginName)),
      pluginMethods(methodEntries(methodTable())),
      implementation(std::make_shared<Haptics>()) {}

bool HapticsPlugin::invokeMethod(const std::string& name, const CallPtr& call) {
    return invokeFromTable(*this, methodTable(), name, call);
}

// The comparison is exact: "MEDIUM" gives medium, but "medium", an unknown value or a missing
// style gives heavy.
ImpactFeedbackStyle HapticsPlugin::impactStyle(const BridgeCall& call) {
    auto style = call.stringOption("style");
    if (style == "MEDIUM") return ImpactFeedbackStyle::medium;
    if (style == "LIGHT") return ImpactFeedbackStyle::light;
    return ImpactFeedbackStyle::heavy;
}

// As with styles, only the exact upper-case names match; anything else, including no type, gives
// success.
NotificationFeedbackType HapticsPlugin::notificationType(const BridgeCall& call) {
    auto type = call.stringOption("type");
    if (type == "WARNING") return NotificationFeedbackType::warning;
    if (type == "ERROR") return NotificationFeedbackType::error;
    return NotificationFeedbackType::success;
}

// Only capture-less lambdas convert to this function pointer, so the helper suits the selection
// operations, which take no arguments.
void HapticsPlugin::onMainQueue(const CallPtr& call, void (*work)(Haptics&)) {
    MainQueue::shared().async([haptics = implementation, work] { work(*haptics); });
    call->resolve();
}

void HapticsPlugin::impact(const CallPtr& call) {
    auto style = impactStyle(*call);
    MainQueue::shared().async([haptics = implementation, style] { haptics->impact(style); });
    call->resolve();
}

void HapticsPlugin::notification(const CallPtr& call) {
    auto type = notificationType(*call);
    MainQueue::shared().async([haptics = implementation, type] { haptics->notification(type); });
    call->resolve();
}

void HapticsPlugin::selectionStart(const CallPtr& call) {
    onMainQueue(call, [](Haptics& h) { h.selectionStart(); });
}

void HapticsPlugin::selectionChanged(const CallPtr& call) {
    onMainQueue(call, [](Haptics& h) { h.selectionChanged(); });
}

void HapticsPlugin::selectionEnd(const CallPtr& call) {
    onMainQueue(call, [](Haptics& h) { h.selectionEnd(); });
}

void HapticsPlugin::vibrate(const CallPtr& call) {
    // The duration is in milliseconds and defaults to 300; for example, 1500 becomes 1.5 seconds
    // for Haptics::vibrate, which range-checks it.
    double milliseconds = call->doubleOption("duration", kDefaultVibrationMilliseconds);
    MainQueue::shared().async([haptics = implementation, seconds = milliseconds / 1000] { haptics->vibrate(seconds); });
    call->resolve();
}
