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
// The topmost of them of type T, if any.
template <class T>
std::shared_ptr<T> presentedFromHost(SimulatorContext& context) {
    auto chain = hostPresentedChain(context);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (auto found = std::dynamic_pointer_cast<T>(*it)) return found;
    return nullptr;
}

// A rectangle as the simulator shows it: [x, y, width, height].
BridgeArray rectArray(Rect r);
