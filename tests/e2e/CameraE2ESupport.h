#pragma once
// Shared by the camera's end-to-end tests.

#include <functional>
#include <string>

#include "tests/support/ProgramHarness.h"

// What the host shows on top, once something of that type is there (and
// matches): a flow reaches the screen through its call thread and the main
// queue, so the screen is asked again until it shows it.
inline nlohmann::json waitForPresented(ProgramHarness& program, const std::string& type,
                                       const std::function<bool(const nlohmann::json&)>& matches = {}) {
    for (int poll = 0; poll < 500; ++poll) {
        const auto presented = program.call("sim/uiState")["result"]["hostPresented"];
        if (!presented.empty() && presented.back()["type"] == type && (!matches || matches(presented.back())))
            return presented.back();
    }
    ADD_FAILURE() << "no " << type << " was shown";
    return nlohmann::json();
}
