#pragma once
// What the host view controller presents, for the simulator methods that act
// on one kind of presented controller (below sim/uiState, which describes
// them all).

#include <memory>
#include <vector>

#include "platform/simulator/SimulatorMethods.h"
#include "platform/ui/Geometry.h"

class ViewController;

// The controllers presented from the host view controller, bottom first.
std::vector<std::shared_ptr<ViewController>> hostPresentedChain(SimulatorContext& context);
// The controllers that wait under a cover in that chain (ViewController.h), oldest first.
std::vector<std::shared_ptr<ViewController>> heldUnderCover(SimulatorContext& context);
// Says that `held` is not on screen yet: it waits for the cover to be dismissed.
[[noreturn]] void refuseHeldUnderCover(const ViewController& held);

// The topmost of them of type T, if any. One that was asked for but waits
// under the privacy cover is not on screen yet, and a method that acts on it
// says so (SimulatorError) rather than that none was asked for.
template <class T>
std::shared_ptr<T> presentedFromHost(SimulatorContext& context) {
    auto chain = hostPresentedChain(context);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (auto found = std::dynamic_pointer_cast<T>(*it)) return found;
    for (const auto& held : heldUnderCover(context))
        if (std::dynamic_pointer_cast<T>(held)) refuseHeldUnderCover(*held);
    return nullptr;
}

// A rectangle as the simulator shows it: [x, y, width, height].
BridgeArray rectArray(Rect r);
