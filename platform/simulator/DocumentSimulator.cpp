/*
 * Drives the document preview and the open-in menu. presentedFromHost finds a shown controller of
 * the asked type, which the methods describe or close. DocumentServices holds switches that do not
 * belong to any one controller: a pending preview failure and open-in availability.
 * describeDocumentController turns either controller type into the same description and gives
 * nothing for others.
 */
#include "platform/simulator/DocumentSimulator.h"

#include "platform/bridge/BridgeRuntime.h"
#include "platform/simulator/PresentedFromHost.h"
#include "platform/simulator/SimulatorParameters.h"
#include "platform/ui/DocumentInteractionController.h"
#include "platform/ui/DocumentServices.h"

namespace {

BridgeObject describeDocument(const ShownDocument& document) {
    return {{"url", document.url.absoluteString()},
            {"uti", document.uti ? BridgeValue(*document.uti) : BridgeValue()},
            {"name", document.name}};
}

// A null preview yields only the flags. failNext is read live, so right after "fail" it reads
// true.
BridgeObject previewState(const DocumentPreviewController* preview) {
    BridgeObject out = preview ? describeDocument(preview->document()) : BridgeObject{};
    out["shown"] = preview != nullptr;
    out["failNext"] = DocumentServices::current().previewFailurePending();
    return out;
}

enum class PreviewAction { end, fail };

// "fail" leaves any shown preview alone and only arms failNextPreview for the next request. "end"
// needs a preview on top whose close() succeeds. The answer describes the same shown pointer, so
// it shows the preview that was just closed.
BridgeObject preview(const BridgeObject& params, SimulatorContext& context) {
    auto action = SimulatorParameters(params).choice(
        "action", Choices<PreviewAction>{{"end", PreviewAction::end}, {"fail", PreviewAction::fail}});
    auto shown = presentedFromHost<DocumentPreviewController>(context);
    if (!action) return previewState(shown.get());
    if (*action == PreviewAction::fail) {
        DocumentServices::current().failNextPreview();
        return previewState(shown.get());
    }
    if (!shown || !shown->close()) throw SimulatorError("No document preview is on top of the screen");
    return previewState(shown.get());
}

BridgeObject openInState(const DocumentOpenInMenu* menu) {
    // The optional is dereferenced without a check; describeDocumentController always fills it for
    // a DocumentOpenInMenu.
    BridgeObject out = menu ? *describeDocumentController(*menu) : BridgeObject{};
    out["shown"] = menu != nullptr;
    out["available"] = DocumentServices::current().openInAvailable();
    return out;
}

enum class OpenInAction { dismiss };

BridgeObject openIn(const BridgeObject& params, SimulatorContext& context) {
    const SimulatorParameters p(params);
    auto available = p.boolean("available");
    auto action = p.choice("action", Choices<OpenInAction>{{"dismiss", OpenInAction::dismiss}});
    auto shown = presentedFromHost<DocumentOpenInMenu>(context);
    // The dismiss is checked before "available" is applied, so a failed dismiss leaves
    // availability unchanged.
    if (action && (!shown || !shown->close())) throw SimulatorError("No open-in menu is on top of the screen");
    if (available) DocumentServices::current().setOpenInAvailable(*available);
    return openInState(shown.get());
}

}  // namespace

std::optional<BridgeObject> describeDocumentController(const ViewController& controller) {
    if (auto* preview = dynamic_cast<const DocumentPreviewController*>(&controller))
        return describeDocument(preview->document());
    if (auto* menu = dynamic_cast<const DocumentOpenInMenu*>(&controller)) {
        auto out = describeDocument(menu->document());
        // The anchor is the popover's source rect, given as [x, y, width, height].
        out["anchor"] = rectArray(menu->popover().sourceRect);
        return out;
    }
    return std::nullopt;
}

void registerDocumentSimulatorMethods(SimulatorMethods& methods) {
    methods.add("sim/preview", {"action"}, preview);
    methods.add("sim/openIn", {"available", "action"}, openIn);
}
