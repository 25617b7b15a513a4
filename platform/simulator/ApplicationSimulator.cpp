#include "platform/simulator/ApplicationSimulator.h"

#include <cstdint>

#include "platform/bridge/AppOpenRelay.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"

namespace {

std::string textParam(const BridgeObject& params, const std::string& key) {
    auto* v = findValue(params, key);
    if (!v || !v->isString()) throw SimulatorError("Must provide " + key);
    return *v->getString();
}

BridgeObject openUrl(const BridgeObject& params, SimulatorContext& context) {
    auto url = Url::parse(textParam(params, "url"));
    if (!url) throw SimulatorError("Not a URL");
    PlatformDictionary options;
    if (auto* o = findValue(params, "options"); o && o->isObject()) {
        if (auto* source = o->find("sourceApplication"); source && source->isString())
            options[UIApplicationOpenURLOptionsSourceApplicationKey] = *source->getString();
        // The platform gives open-in-place as a Boolean number.
        if (auto* inPlace = o->find("openInPlace"); inPlace && inPlace->isBool())
            options[UIApplicationOpenURLOptionsOpenInPlaceKey] = *inPlace->getBool();
    }
    if (!context.delegate) throw SimulatorError("No application delegate");
    bool handled = context.delegate->openURL(Application::shared(), *url, options);
    return {{"handled", handled}};
}

BridgeObject continueActivity(const BridgeObject& params, SimulatorContext& context) {
    UserActivity activity;
    if (auto* type = findValue(params, "activityType"); type && type->isString()) activity.activityType = *type->getString();
    if (auto* page = findValue(params, "webpageURL"); page && page->isString()) {
        activity.webpageURL = Url::parse(*page->getString());
        if (!activity.webpageURL) throw SimulatorError("Not a URL");
    }
    if (!context.delegate) throw SimulatorError("No application delegate");
    auto restored = std::make_shared<std::optional<std::size_t>>();
    bool handled = context.delegate->continueUserActivity(
        Application::shared(), activity, [restored](std::optional<std::vector<std::any>> objects) {
            *restored = objects ? objects->size() : 0;
        });
    BridgeObject result{{"handled", handled}};
    if (*restored) result["restored"] = static_cast<long long>(**restored);
    return result;
}

BridgeObject appState(const BridgeObject& params, SimulatorContext&) {
    auto state = textParam(params, "state");
    if (state == "active") Application::shared().transition(ApplicationState::active);
    else if (state == "inactive") Application::shared().transition(ApplicationState::inactive);
    else if (state == "background") Application::shared().transition(ApplicationState::background);
    else throw SimulatorError("Unknown state " + state);
    return {{"state", applicationStateName(Application::shared().applicationState())}};
}

BridgeObject advanceClock(const BridgeObject& params, SimulatorContext&) {
    auto clock = std::dynamic_pointer_cast<ManualClock>(MainQueue::shared().clock());
    if (!clock) throw SimulatorError("The program runs on the system clock");
    auto* ms = findValue(params, "ms");
    auto amount = ms ? ms->asInteger() : std::nullopt;
    // Past a day a step would soon overflow the clock's nanoseconds.
    constexpr std::int64_t longestStep = 24LL * 60 * 60 * 1000;
    if (!amount || *amount < 0 || *amount > longestStep) throw SimulatorError("Must provide ms");
    clock->advance(std::chrono::milliseconds(*amount));
    MainQueue::shared().drain();
    return {};
}

}  // namespace

void registerApplicationSimulatorMethods(SimulatorMethods& methods) {
    methods.add("sim/openUrl", openUrl);
    methods.add("sim/continueActivity", continueActivity);
    methods.add("sim/appState", appState);
    methods.add("sim/advanceClock", advanceClock);
}
