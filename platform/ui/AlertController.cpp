/*
 * Stores an alert's actions behind actionsMutex_. actions() hands out a copy, so handlers run with
 * no lock held.
 */
#include "platform/ui/AlertController.h"

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message,
                                 AlertControllerStyle style)
    : title_(std::move(title)), message_(std::move(message)), style_(style) {}

void AlertController::addAction(AlertAction action) {
    std::lock_guard lock(actionsMutex_);
    actions_.push_back(std::move(action));
}

std::vector<AlertAction> AlertController::actions() const {
    std::lock_guard lock(actionsMutex_);
    return actions_;
}

void AlertController::leftWithPresenter() {
    // Calls only the first cancel-style action, directly and with no dismiss.
    for (const auto& action : actions())
        if (action.style == AlertActionStyle::cancel) {
            if (action.handler) action.handler();
            return;
        }
}

bool AlertController::tapAction(std::size_t index) {
    auto all = actions();
    if (index >= all.size()) return false;
    // Keeps the sheet alive while its presenter lets go of it.
    auto self = shared_from_this();
    // The handler is moved out of the copy, so the stored action keeps its own handler. The
    // handler runs only once the dismissal completes.
    dismiss(true, [self, handler = std::move(all[index].handler)] {
        if (handler) handler();
    });
    return true;
}
