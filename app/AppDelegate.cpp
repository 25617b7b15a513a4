/*
 * Registers AppDelegate as the application delegate class and passes URL opens and activity
 * continuations to the shared AppOpenRelay, returning its answer unchanged. For a continuation,
 * the platform's restoration handler is kept in a RestorationClosure, and the relay receives a
 * lambda that forwards to it.
 */
#include "app/AppDelegate.h"

#include "platform/bridge/AppOpenRelay.h"
#include "platform/ui/Window.h"

namespace {

const ApplicationDelegateClass<AppDelegate> registration(AppDelegate::className);

// Keeps the platform's restoration handler; the relay gets a handler of our
// own that forwards the restoring objects (or nothing) to it.
class RestorationClosure {
public:
    explicit RestorationClosure(RestorationHandler platformHandler) : platformHandler_(std::move(platformHandler)) {}
    void operator()(std::optional<std::vector<std::any>> restoringObjects) const {
        // With an empty platform handler, any answer from the relay is dropped.
        if (!platformHandler_) return;
        if (restoringObjects) platformHandler_(std::vector<std::any>(restoringObjects->begin(), restoringObjects->end()));
        else platformHandler_(std::nullopt);
    }

private:
    RestorationHandler platformHandler_;
};

}  // namespace

bool AppDelegate::didFinishLaunchingWithOptions(Application&, const PlatformDictionary&) { return true; }

bool AppDelegate::openURL(Application& application, const Url& url, const PlatformDictionary& options) {
    return AppOpenRelay::shared()->openUrl(application, url, options);
}

bool AppDelegate::continueUserActivity(Application& application, const UserActivity& activity,
                                       RestorationHandler restorationHandler) {
    // Held by shared pointer, so every copy of the lambda handed to the relay calls this one
    // closure.
    auto closure = std::make_shared<RestorationClosure>(std::move(restorationHandler));
    return AppOpenRelay::shared()->continueActivity(
        application, activity, [closure](std::optional<std::vector<std::any>> objects) { (*closure)(std::move(objects)); });
}
