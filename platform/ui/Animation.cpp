#include "platform/ui/Animation.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/View.h"

void transitionWithView(const std::shared_ptr<View>& view, double durationSeconds, unsigned options,
                        const std::function<void()>& animations, std::function<void(bool finished)> completion) {
    if (view) view->recordTransition({durationSeconds, options});
    if (animations) animations();
    // Beyond a day is as good as never in a test and keeps the conversion in range.
    double seconds = std::isfinite(durationSeconds) ? std::clamp(durationSeconds, 0.0, 86400.0) : 0.0;
    auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
    MainQueue::shared().asyncAfter(delay, [completion = std::move(completion)] {
        if (completion) completion(true);
    });
}
