#pragma once
// Shared by the camera's end-to-end tests.

#include <functional>
#include <string>

#include "tests/support/ProgramHarness.h"

// The controllers presented in the key window, bottom first.
inline nlohmann::json presentedControllers(ProgramHarness& program) {
    const auto state = program.call("sim/uiState")["result"];
    return state["windows"][state["keyWindow"].get<int>()]["presented"];
}

// What the host shows on top, once something of that type is there (and
// matches): a flow reaches the screen through its call thread and the main
// queue, so the screen is asked again until it shows it.
inline nlohmann::json waitForPresented(ProgramHarness& program, const std::string& type,
                                       const std::function<bool(const nlohmann::json&)>& matches = {}) {
    for (int poll = 0; poll < 500; ++poll) {
        const auto presented = presentedControllers(program);
        if (!presented.empty() && presented.back()["type"] == type && (!matches || matches(presented.back())))
            return presented.back();
    }
    ADD_FAILURE() << "no " << type << " was shown";
    return nlohmann::json();
}
