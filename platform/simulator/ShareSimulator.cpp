/*
 * Lets a test end or inspect the share sheet presented from the host. sim/share given none of
 * completed, activityType or error only describes the sheet, or answers that none is shown. Given
 * any of them, it finishes the sheet. describeShareSheet lists the sheet's items as text or URL
 * objects and is shared with sim/uiState.
 */
#include "platform/simulator/ShareSimulator.h"

#include "platform/simulator/PresentedFromHost.h"
#include "platform/simulator/SimulatorParameters.h"
#include "platform/ui/ActivityViewController.h"

namespace {

BridgeObject describe(const ActivityViewController& sheet) {
    BridgeObject out = describeShareSheet(sheet);
    out["shown"] = true;
    return out;
}

BridgeObject share(const BridgeObject& params, SimulatorContext& context) {
    const SimulatorParameters p(params);
    auto completed = p.boolean("completed");
    auto activityType = p.text("activityType");
    auto error = p.text("error");
    auto sheet = presentedFromHost<ActivityViewController>(context);
    // With none of the three, a missing sheet is answered as shown false rather than refused.
    if (!completed && !activityType && !error) return sheet ? describe(*sheet) : BridgeObject{{"shown", false}};
    if (!sheet) throw SimulatorError("No share sheet is shown");

    std::optional<ActivityError> failure;
    if (error) failure = ActivityError{*error};
    // Described before finish runs, so the answer shows the sheet as it was.
    BridgeObject description = describe(*sheet);
    // An error and completed may both be given; the error goes along as the failure, and completed
    // defaults to false.
    sheet->finish(activityType, completed.value_or(false), failure);
    return description;
}

}  // namespace

BridgeObject describeShareSheet(const ActivityViewController& sheet) {
    BridgeArray items;
    for (const auto& item : sheet.activityItems()) {
        // An item is either a string or a Url; a Url is shown by its absolute string.
        if (auto* text = std::get_if<std::string>(&item)) items.emplace_back(BridgeObject{{"text", *text}});
        else items.emplace_back(BridgeObject{{"url", std::get<Url>(item).absoluteString()}});
    }
    BridgeObject out{{"items", items}};
    if (auto subject = sheet.subject()) out["subject"] = *subject;
    return out;
}

void registerShareSimulatorMethods(SimulatorMethods& methods) { methods.add("sim/share", {"completed", "activityType", "error"}, share); }
