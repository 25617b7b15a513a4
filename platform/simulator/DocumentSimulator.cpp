#include "platform/simulator/DocumentSimulator.h"

#include "platform/bridge/BridgeRuntime.h"
#include "platform/simulator/PresentedFromHost.h"
#include "platform/ui/DocumentInteractionController.h"
#include "platform/ui/DocumentServices.h"

namespace {

BridgeObject describeDocument(const ShownDocument& document) {
    return {{"url", document.url.absoluteString()},
            {"uti", document.uti ? BridgeValue(*document.uti) : BridgeValue()},
            {"name", document.name}};
}

std::optional<std::string> actionParam(const BridgeObject& params) {
    auto* action = findValue(params, "action");
    if (!action || action->isNull()) return std::nullopt;
    if (!action->isString()) throw SimulatorError("action must be a text");
    return *action->getString();
}

BridgeObject previewState(const DocumentPreviewController* preview) {
    BridgeObject out = preview ? describeDocument(preview->document()) : BridgeObject{};
    out["shown"] = preview != nullptr;
    out["failNext"] = DocumentServices::current().previewFailurePending();
    return out;
}

BridgeObject preview(const BridgeObject& params, SimulatorContext& context) {
    auto action = actionParam(params);
    auto shown = presentedFromHost<DocumentPreviewController>(context);
    if (!action) return previewState(shown.get());
    if (*action == "fail") {
        DocumentServices::current().failNextPreview();
        return previewState(shown.get());
    }
    if (*action != "end") throw SimulatorError("Unknown preview action " + *action);
    if (!shown || !shown->close()) throw SimulatorError("No document preview is on top of the screen");
    return previewState(shown.get());
}

BridgeObject openInState(const DocumentOpenInMenu* menu) {
    BridgeObject out = menu ? *describeDocumentController(*menu) : BridgeObject{};
    out["shown"] = menu != nullptr;
    out["available"] = DocumentServices::current().openInAvailable();
    return out;
}

BridgeObject openIn(const BridgeObject& params, SimulatorContext& context) {
    auto* available = findValue(params, "available");
    if (available && !available->isNull() && !available->isBool()) throw SimulatorError("available must be a Boolean");
    auto action = actionParam(params);
    if (action && *action != "dismiss") throw SimulatorError("Unknown open-in action " + *action);
    auto shown = presentedFromHost<DocumentOpenInMenu>(context);
    if (action && (!shown || !shown->close())) throw SimulatorError("No open-in menu is on top of the screen");
    if (available && available->isBool()) DocumentServices::current().setOpenInAvailable(*available->getBool());
    return openInState(shown.get());
}

}  // namespace

std::optional<BridgeObject> describeDocumentController(const ViewController& controller) {
    if (auto* preview = dynamic_cast<const DocumentPreviewController*>(&controller))
        return describeDocument(preview->document());
    if (auto* menu = dynamic_cast<const DocumentOpenInMenu*>(&controller)) {
        auto out = describeDocument(menu->document());
        out["anchor"] = rectArray(menu->popover().sourceRect);
        return out;
    }
    return std::nullopt;
}

void registerDocumentSimulatorMethods(SimulatorMethods& methods) {
    methods.add("sim/preview", preview);
    methods.add("sim/openIn", openIn);
}
