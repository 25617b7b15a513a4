#include "platform/simulator/BrowserSimulator.h"

#include "platform/simulator/PresentedFromHost.h"
#include "platform/ui/BrowserViewController.h"

namespace {

std::shared_ptr<BrowserViewController> shownBrowser(SimulatorContext& context) {
    return presentedFromHost<BrowserViewController>(context);
}

BridgeObject describe(const BrowserViewController& browser) {
    BridgeObject out{{"shown", true},
                     {"url", browser.url().absoluteString()},
                     {"presentationStyle", static_cast<int>(browser.modalPresentationStyle())}};
    if (auto tint = browser.preferredBarTintColor()) out["toolbarColor"] = hexFromColor(*tint);
    if (auto size = browser.popover().preferredContentSize) {
        out["preferredWidth"] = size->width;
        out["preferredHeight"] = size->height;
    }
    return out;
}

BridgeObject browser(const BridgeObject& params, SimulatorContext& context) {
    auto shown = shownBrowser(context);
    auto* action = findValue(params, "action");
    if (!action || action->isNull()) return shown ? describe(*shown) : BridgeObject{{"shown", false}};
    if (!action->isString()) throw SimulatorError("Must provide action");
    if (!shown) throw SimulatorError("No browser is shown");
    BridgeObject description = describe(*shown);
    const std::string& what = *action->getString();
    if (what == "load") shown->completeInitialLoad(true);
    else if (what == "loadFailed") shown->completeInitialLoad(false);
    else if (what == "done") shown->pressDone();
    else if (what == "dismiss" || what == "dismissPopover") {
        bool dismissed = what == "dismiss" ? shown->dismissInteractively() : shown->dismissPopover();
        if (!dismissed) throw SimulatorError("A full-screen browser closes with its done button only");
    } else {
        throw SimulatorError("Unknown browser action " + what);
    }
    return description;
}

}  // namespace

void registerBrowserSimulatorMethods(SimulatorMethods& methods) { methods.add("sim/browser", browser); }
