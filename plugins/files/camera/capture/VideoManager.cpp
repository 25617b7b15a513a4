/*
 * Presents the video player for a device file, replacing any player still on screen, and reports
 * the outcome through one completion. Every outcome, including the early rejections, goes through
 * completeOnMain, so the completion never runs inside playVideo itself.
 */
#include "plugins/files/camera/capture/VideoManager.h"

#include "platform/bridge/BridgeHost.h"
#include "platform/foundation/MainQueue.h"
#include "plugins/files/camera/capture/CaptureError.h"
#include "plugins/files/camera/capture/CaptureScreens.h"

namespace {

// Posting even when already on the main queue keeps the completion asynchronous in every case.
void completeOnMain(VideoManager::Completion completion, std::exception_ptr failure) {
    MainQueue::shared().async([completion = std::move(completion), failure] { completion(failure); });
}

}  // namespace

VideoManager::VideoManager(std::shared_ptr<ViewController> presenter) : presenter_(std::move(presenter)) {}

void VideoManager::playVideo(const PlayVideoOptions& options, Completion completion) {
    if (player_ && player_->isPresentedOrHeld()) player_->close();
    player_.reset();
    auto url = Url::parse(options.uri);
    // The URL is only checked to name a device file; the player is given the parsed URL itself.
    if (!url || !deviceFileOfUrl(*url))
        return completeOnMain(std::move(completion), std::make_exception_ptr(CaptureError(CaptureErrorCase::mediaNotFound)));
    if (!presenter_)
        return completeOnMain(std::move(completion),
                              std::make_exception_ptr(CaptureError(CaptureErrorCase::presentationFailed)));
    player_ = std::make_shared<VideoPlayerViewController>(
        *url, [completion](std::optional<std::string> failure) {
            // Any failure text from the player becomes videoPlaybackError, and the text itself is
            // dropped.
            completeOnMain(completion, failure ? std::make_exception_ptr(CaptureError(CaptureErrorCase::videoPlaybackError))
                                               : nullptr);
        });
    if (topmostPresentedViewController(presenter_)->present(player_, true)) return;
    player_.reset();
    completeOnMain(std::move(completion), std::make_exception_ptr(CaptureError(CaptureErrorCase::presentationFailed)));
}
