/*
 * Holds the items, a subject and a completion handler. finish passes the handler to the dismissal,
 * so it runs only after the sheet is gone.
 */
#include "platform/ui/ActivityViewController.h"

ActivityViewController::ActivityViewController(std::vector<ActivityItem> items) : items_(std::move(items)) {}

std::optional<std::string> ActivityViewController::subject() const {
    std::lock_guard lock(activityMutex_);
    return subject_;
}

void ActivityViewController::setSubject(std::string subject) {
    std::lock_guard lock(activityMutex_);
    subject_ = std::move(subject);
}

void ActivityViewController::setCompletionWithItemsHandler(ActivityCompletionHandler handler) {
    std::lock_guard lock(activityMutex_);
    completion_ = std::move(handler);
}

void ActivityViewController::finish(const std::optional<std::string>& activityType, bool completed,
                                    const std::optional<ActivityError>& error) {
    ActivityCompletionHandler handler;
    {
        std::lock_guard lock(activityMutex_);
        // Moving the handler out and clearing it under the lock means a second finish (for example
        // leftWithPresenter after the user's finish) finds no handler.
        handler = std::move(completion_);
        completion_ = nullptr;
    }
    auto self = shared_from_this();
    dismiss(true, [self, handler, activityType, completed, error] {
        // The handler runs outside the lock, and its returned items are always empty.
        if (handler) handler(activityType, completed, {}, error);
    });
}
