#pragma once
// A screen of the app's own (not one of the platform's) that the user ends
// or changes by named actions: what a test or "sim/screen" taps on it.

#include <optional>
#include <string>
#include <vector>

class UserActionScreen {
public:
    virtual ~UserActionScreen() = default;

    // The actions the screen offers, in the order shown.
    virtual std::vector<std::string> userActions() const = 0;
    // Performs one of them; `detail` is the text an action takes (a failure's
    // reason). False, and nothing happens, for an action the screen lacks.
    virtual bool performUserAction(const std::string& action, const std::optional<std::string>& detail) = 0;
};
