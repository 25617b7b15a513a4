#pragma once
// How the capture library reports back: an error, one media result or
// several. Every report is made on the main queue, once per operation.

#include <functional>
#include <memory>
#include <vector>

#include "plugins/files/camera/capture/CaptureError.h"
#include "plugins/files/camera/capture/MediaResult.h"

class CaptureDelegate {
public:
    virtual ~CaptureDelegate() = default;
    virtual void captureDidFail(const CaptureError& error) = 0;
    virtual void captureDidFinish(const MediaResult& result) = 0;
    virtual void captureDidFinish(const std::vector<std::shared_ptr<const MediaResult>>& results) = 0;
};

// Reports on a later turn of the main queue, when the delegate is still there.
void reportToDelegate(const std::weak_ptr<CaptureDelegate>& delegate, std::function<void(CaptureDelegate&)> report);
void reportFailure(const std::weak_ptr<CaptureDelegate>& delegate, CaptureErrorCase errorCase);
