/*
 * Walks the chain of controllers presented from the host view controller and collects the
 * presentations they hold back, so the presentedFromHost template can find the topmost controller
 * of a kind, or report that it still waits under the cover. rectArray gives a rectangle in the
 * simulator's four-number form.
 */
#include "platform/simulator/PresentedFromHost.h"

#include "platform/bridge/BridgeRuntime.h"
#include "platform/ui/ViewController.h"

std::vector<std::shared_ptr<ViewController>> hostPresentedChain(SimulatorContext& context) {
    std::vector<std::shared_ptr<ViewController>> chain;
    // With no runtime or no host the chain is empty rather than an error.
    auto host = context.runtime ? context.runtime->host().hostViewControllerShared() : nullptr;
    // Follows presentedViewController until it is null, so the first entry is the controller the
    // host presents directly.
    for (auto controller = host ? host->presentedViewController() : nullptr; controller;
         controller = controller->presentedViewController())
        chain.push_back(controller);
    return chain;
}

std::vector<std::shared_ptr<ViewController>> heldUnderCover(SimulatorContext& context) {
    std::vector<std::shared_ptr<ViewController>> held;
    for (const auto& controller : hostPresentedChain(context))
        for (auto& waiting : controller->heldPresentations()) held.push_back(std::move(waiting));
    return held;
}

void refuseHeldUnderCover(const ViewController& held) {
    throw SimulatorError("The " + held.typeName() +
                         " is not presented yet: it waits under the privacy cover until the app is active again");
}

BridgeArray rectArray(Rect r) { return {r.origin.x, r.origin.y, r.size.width, r.size.height}; }
