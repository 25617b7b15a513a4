/*
 * Implements the application simulator methods. Each handler reads its parameters through
 * SimulatorParameters, then drives the shared Application or its delegate, and throws
 * SimulatorError when the request cannot be carried out. registerApplicationSimulatorMethods binds
 * each handler to its method name and the keys it accepts.
 */
#include "platform/simulator/ApplicationSimulator.h"

#include <cstdint>

#include "platform/bridge/AppOpenRelay.h"
#include "platform/foundation/MainQueue.h"
#include "platform/simulator/SimulatorParameters.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"

namespace {

const Choices<ApplicationState> kStates{
    {"active", ApplicationState::active},
    {"inactive", ApplicationState::inactive},
    {"background", ApplicationState::background},
};

// Past a day a step would soon overflow the clock's nanoseconds.
constexpr std::int64_t kLongestStep = 24LL * 60 * 60 * 1000;

BridgeObject openUrl(const BridgeObject& params, SimulatorContext& context) {
    const SimulatorParameters p(params);
    auto url = p.required("url").url();
    PlatformDictionary options;
    if (auto given = p.optional("options")) {
        // Each of the two options is copied into the platform dictionary only when it is present.
        auto o = given->object({"sourceApplication", "openInPlace"});
        if (auto source = o.text("sourceApplication")) options[UIApplicationOpenURLOptionsSourceApplicationKey] = *source;
        // The platform gives open-in-place as a Boolean number.
        if (auto inPlace = o.boolean("openInPlace")) options[UIApplicationOpenURLOptionsOpenInPlaceKey] = *inPlace;
    }
    // Parameters are parsed before this check, so a malformed URL is reported even when there is
    // no delegate.
    if (!context.delegate) throw SimulatorError("No application delegate");
    bool handled = context.delegate->openURL(Application::shared(), url, options);
    return {{"handled", handled}};
}

BridgeObject continueActivity(const BridgeObject& params, SimulatorContext& context) {
    const SimulatorParameters p(params);
    UserActivity activity;
    if (auto type = p.text("activityType")) activity.activityType = *type;
    if (auto page = p.optional("webpageURL")) activity.webpageURL = page->url();
    if (!context.delegate) throw SimulatorError("No application delegate");
    // Shared so the handler may outlive this call. It stays empty unless the delegate calls the
    // handler before continueUserActivity returns, so "restored" appears only for a synchronous
    // restore, with 0 when the handler was given no objects.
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
    // The answer reports the state the application actually holds after the transition.
    Application::shared().transition(SimulatorParameters(params).required("state").choice(kStates));
    return {{"state", applicationStateName(Application::shared().applicationState())}};
}

BridgeObject advanceClock(const BridgeObject& params, SimulatorContext&) {
    // The step is limited to the range 0 to kLongestStep, which is 86,400,000 ms.
    auto amount = SimulatorParameters(params).required("ms").integer({0, kLongestStep});
    // One due time after another: a timer that a timer sets within the step runs in it.
    if (!MainQueue::shared().advanceManualClock(std::chrono::milliseconds(amount)))
        throw SimulatorError("The program runs on the system clock");
    return {};
}

}  // namespace

void registerApplicationSimulatorMethods(SimulatorMethods& methods) {
    methods.add("sim/openUrl", {"url", "options"}, openUrl);
    methods.add("sim/continueActivity", {"webpageURL", "activityType"}, continueActivity);
    methods.add("sim/appState", {"state"}, appState);
    methods.add("sim/advanceClock", {"ms"}, advanceClock);
}
