/*
 * Posts each report to the main queue, so it arrives on a later turn even when sent from there,
 * and runs it only if the delegate still exists.
 */
#include "plugins/files/camera/capture/CaptureDelegate.h"

#include "platform/foundation/MainQueue.h"

void reportToDelegate(const std::weak_ptr<CaptureDelegate>& delegate, std::function<void(CaptureDelegate&)> report) {
    MainQueue::shared().async([delegate, report = std::move(report)] {
        if (auto d = delegate.lock()) report(*d);
    });
}

void reportFailure(const std::weak_ptr<CaptureDelegate>& delegate, CaptureErrorCase errorCase) {
    reportToDelegate(delegate, [errorCase](CaptureDelegate& d) { d.captureDidFail(CaptureError(errorCase)); });
}
