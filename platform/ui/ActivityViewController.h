#pragma once
// The share sheet: a view controller offering activities for a list of items.
// How the user ends it (an activity completed, the sheet dismissed, an error)
// comes from a test or "sim/share"; the sheet is dismissed first and its
// completion handler runs after, as on the platform.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/Url.h"
#include "platform/ui/ViewController.h"

using ActivityItem = std::variant<std::string, Url>;

struct ActivityError {
    std::string description;
};

// activity type (none when the system gives none), completed, returned items, error
using ActivityCompletionHandler = std::function<void(const std::optional<std::string>& activityType, bool completed,
                                                     const std::vector<ActivityItem>& returnedItems,
                                                     const std::optional<ActivityError>& error)>;

class ActivityViewController : public ViewController {
public:
    // No application activities of the app's own.
    explicit ActivityViewController(std::vector<ActivityItem> items);

    const std::vector<ActivityItem>& activityItems() const { return items_; }
    // The "subject" value: what mail-like activities use as the subject line.
    std::optional<std::string> subject() const;
    void setSubject(std::string subject);
    void setCompletionWithItemsHandler(ActivityCompletionHandler handler);

    // The user's side: dismisses the sheet, then runs the completion handler once.
    void finish(const std::optional<std::string>& activityType, bool completed,
                const std::optional<ActivityError>& error = std::nullopt);

    std::string typeName() const override { return "ActivityView"; }

private:
    // Gone with the screen below it: completed by nobody.
    void leftWithPresenter() override { finish(std::nullopt, false); }
    const std::vector<ActivityItem> items_;
    mutable std::mutex activityMutex_;  // guards the fields below
    std::optional<std::string> subject_;
    ActivityCompletionHandler completion_;
};
