#pragma once
// Alerts and action sheets: a title, a message and a list of actions, each
// with a style and a handler. The user's tap (from a test or
// "sim/actionSheet") dismisses the controller first and then runs the tapped
// action's handler, as on the platform.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

// The platform's numbers.
enum class AlertControllerStyle { actionSheet = 0, alert = 1 };
enum class AlertActionStyle { defaultStyle = 0, cancel = 1, destructive = 2 };

struct AlertAction {
    std::string title;
    AlertActionStyle style = AlertActionStyle::defaultStyle;
    std::function<void()> handler;
};

class AlertController : public ViewController {
public:
    AlertController(std::optional<std::string> title, std::optional<std::string> message, AlertControllerStyle style);

    std::string typeName() const override { return style_ == AlertControllerStyle::actionSheet ? "ActionSheet" : "Alert"; }
    const std::optional<std::string>& title() const { return title_; }
    const std::optional<std::string>& message() const { return message_; }
    AlertControllerStyle preferredStyle() const { return style_; }
    void addAction(AlertAction action);
    std::vector<AlertAction> actions() const;

    // The user taps the action at `index`; false, and nothing happens, when there is none.
    bool tapAction(std::size_t index);

private:
    // Gone with the screen below it: its cancel-style action runs (none: nothing).
    void leftWithPresenter() override;

    const std::optional<std::string> title_;
    const std::optional<std::string> message_;
    const AlertControllerStyle style_;
    mutable std::mutex actionsMutex_;  // guards actions_
    std::vector<AlertAction> actions_;
};
