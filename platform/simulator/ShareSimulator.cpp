#include "platform/simulator/ShareSimulator.h"

#include "platform/simulator/PresentedFromHost.h"
#include "platform/ui/ActivityViewController.h"

namespace {

BridgeObject describe(const ActivityViewController& sheet) {
    BridgeObject out = describeShareSheet(sheet);
    out["shown"] = true;
    return out;
}

BridgeObject share(const BridgeObject& params, SimulatorContext& context) {
    auto sheet = presentedFromHost<ActivityViewController>(context);
    auto* completed = findValue(params, "completed");
    auto* error = findValue(params, "error");
    bool ends = (completed && !completed->isNull()) || (error && !error->isNull());
    if (!ends) return sheet ? describe(*sheet) : BridgeObject{{"shown", false}};
    if (!sheet) throw SimulatorError("No share sheet is shown");
    if (completed && !completed->isNull() && !completed->isBool()) throw SimulatorError("completed must be a Boolean");
    if (error && !error->isNull() && !error->isString()) throw SimulatorError("error must be a text");

    std::optional<std::string> activityType;
    if (auto* type = findValue(params, "activityType"); type && type->isString()) activityType = *type->getString();
    std::optional<ActivityError> failure;
    if (error && error->isString()) failure = ActivityError{*error->getString()};
    BridgeObject description = describe(*sheet);
    sheet->finish(activityType, completed && completed->getBool().value_or(false), failure);
    return description;
}

}  // namespace

BridgeObject describeShareSheet(const ActivityViewController& sheet) {
    BridgeArray items;
    for (const auto& item : sheet.activityItems()) {
        if (auto* text = std::get_if<std::string>(&item)) items.emplace_back(BridgeObject{{"text", *text}});
        else items.emplace_back(BridgeObject{{"url", std::get<Url>(item).absoluteString()}});
    }
    BridgeObject out{{"items", items}};
    if (auto subject = sheet.subject()) out["subject"] = *subject;
    return out;
}

void registerShareSimulatorMethods(SimulatorMethods& methods) { methods.add("sim/share", share); }
