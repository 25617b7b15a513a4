/*
 * Implements the photo editor and video player screens, which the user's side drives by named
 * actions. Both end through endOnce, which runs each completion at most once and only after the
 * screen has been dismissed.
 */
#include "plugins/files/camera/capture/CaptureScreens.h"

#include <utility>

#include "plugins/files/camera/imaging/ImageOperations.h"

namespace {

// Ends a screen once: it is dismissed, then its completion hears the result.
template <class Completion, class Result>
void endOnce(ViewController& screen, std::mutex& mutex, Completion& stored, Result result) {
    // The completion is taken out under the lock and replaced by nullptr, so a second end, such as
    // done after cancel, finds it empty and returns.
    Completion completion;
    {
        std::lock_guard lock(mutex);
        completion = std::exchange(stored, nullptr);
    }
    if (!completion) return;
    // The screen keeps itself alive in the dismissal callback until its completion has run, and
    // the completion runs outside the lock.
    auto self = screen.shared_from_this();
    screen.dismiss(true, [self, completion = std::move(completion), result = std::move(result)] { completion(result); });
}

}  // namespace

PhotoEditorViewController::PhotoEditorViewController(PlatformImage image, Completion completion)
    : image_(std::move(image)), completion_(std::move(completion)) {}

PlatformImage PhotoEditorViewController::image() const {
    std::lock_guard lock(editorMutex_);
    return image_;
}

void PhotoEditorViewController::rotateClockwise() {
    std::lock_guard lock(editorMutex_);
    // Drawn upright first, so the turn is one of the shown image.
    auto upright = reformat(image_, std::nullopt);
    image_ = upright.withOrientation(ImageOrientation::right);
}

// The result is redrawn upright, so the owner gets pixels that no longer depend on an orientation
// tag.
void PhotoEditorViewController::done() { end(reformat(image(), std::nullopt)); }
void PhotoEditorViewController::cancel() { end(std::nullopt); }

std::vector<std::string> PhotoEditorViewController::userActions() const { return {"rotate", "done", "cancel"}; }

// An unknown action returns false and changes nothing.
bool PhotoEditorViewController::performUserAction(const std::string& action, const std::optional<std::string>&) {
    if (action == "rotate") rotateClockwise();
    else if (action == "done") done();
    else if (action == "cancel") cancel();
    else return false;
    return true;
}

void PhotoEditorViewController::end(std::optional<PlatformImage> result) {
    endOnce(*this, editorMutex_, completion_, std::move(result));
}

VideoPlayerViewController::VideoPlayerViewController(Url video, Completion completion)
    : video_(std::move(video)), completion_(std::move(completion)) {}

void VideoPlayerViewController::close() { end(std::nullopt); }
void VideoPlayerViewController::fail(const std::string& reason) { end(reason); }

std::vector<std::string> VideoPlayerViewController::userActions() const { return {"close", "fail"}; }

bool VideoPlayerViewController::performUserAction(const std::string& action, const std::optional<std::string>& detail) {
    if (action == "close") close();
    else if (action == "fail") fail(detail.value_or("Playback failed"));
    else return false;
    return true;
}

void VideoPlayerViewController::end(std::optional<std::string> failure) {
    endOnce(*this, playerMutex_, completion_, std::move(failure));
}
