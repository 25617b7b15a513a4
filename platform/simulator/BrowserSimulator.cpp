/*
 * Implements sim/browser, which finds the in-app browser presented from the host, describes it and
 * optionally performs one user action on it.
 */
#include "platform/simulator/BrowserSimulator.h"

#include "platform/simulator/PresentedFromHost.h"
#include "platform/simulator/SimulatorParameters.h"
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
    // The preferred size is reported only when the popover has one set.
    if (auto size = browser.popover().preferredContentSize) {
        out["preferredWidth"] = size->width;
        out["preferredHeight"] = size->height;
    }
    return out;
}

enum class BrowserAction { load, loadFailed, done, dismiss, dismissPopover };

const Choices<BrowserAction> kActions{
    {"load", BrowserAction::load},         {"loadFailed", BrowserAction::loadFailed},
    {"done", BrowserAction::done},         {"dismiss", BrowserAction::dismiss},
    {"dismissPopover", BrowserAction::dismissPopover},
};

BridgeObject browser(const BridgeObject& params, SimulatorContext& context) {
    auto action = SimulatorParameters(params).choice("action", kActions);
    auto shown = shownBrowser(context);
    // Without an action, a missing browser is not an error: the answer is just "shown": false.
    if (!action) return shown ? describe(*shown) : BridgeObject{{"shown", false}};
    if (!shown) throw SimulatorError("No browser is shown");
    // The description is taken before the action, so it shows the browser as it was when the
    // action was performed.
    BridgeObject description = describe(*shown);
    switch (*action) {
    case BrowserAction::load: shown->completeInitialLoad(true); break;
    case BrowserAction::loadFailed: shown->completeInitialLoad(false); break;
    case BrowserAction::done: shown->pressDone(); break;
    case BrowserAction::dismiss:
    case BrowserAction::dismissPopover: {
        // Either dismissal returns false when the browser cannot be dismissed that way, which ends
        // the request with an error and discards the description.
        bool dismissed = *action == BrowserAction::dismiss ? shown->dismissInteractively() : shown->dismissPopover();
        if (!dismissed) throw SimulatorError("A full-screen browser closes with its done button only");
        break;
    }
    }
    return description;
}

}  // namespace

void registerBrowserSimulatorMethods(SimulatorMethods& methods) { methods.add("sim/browser", {"action"}, browser); }
