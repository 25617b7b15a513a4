/*
 * Keeps one process-wide album behind a mutex and splits each write into two steps. writeImage
 * counts the write as pending and captures any injected failure, then posts finish to the main
 * queue. finish lowers the count, records the image's size on success and calls the target. The
 * posted block holds the album and the target, so both stay alive until the answer is given. The
 * query methods read the same mutex-guarded state.
 */
#include "platform/photos/SavedPhotosAlbum.h"

#include "platform/foundation/MainQueue.h"

namespace {

std::mutex currentMutex;                        // guards currentAlbum
std::shared_ptr<SavedPhotosAlbum> currentAlbum;

}  // namespace

// The album is created lazily under the lock, so concurrent first callers all get the same
// instance.
std::shared_ptr<SavedPhotosAlbum> SavedPhotosAlbum::current() {
    std::lock_guard lock(currentMutex);
    if (!currentAlbum) currentAlbum = std::make_shared<SavedPhotosAlbum>();
    return currentAlbum;
}

void SavedPhotosAlbum::setCurrent(std::shared_ptr<SavedPhotosAlbum> album) {
    std::lock_guard lock(currentMutex);
    currentAlbum = std::move(album);
}

void SavedPhotosAlbum::writeImage(const PlatformImage& image, std::shared_ptr<ImageSaveCompletionTarget> target) {
    // The outcome is the album's state when the write was asked for.
    std::optional<PhotoAlbumError> error;
    {
        std::lock_guard lock(mutex_);
        ++pending_;
        if (failure_) error = PhotoAlbumError{kWriteFailedCode, *failure_};
    }
    // shared_from_this needs the album to be owned by a shared_ptr; since C++17 it throws
    // std::bad_weak_ptr otherwise. The block captures the image by value, so the caller's image
    // may go away before finish runs.
    MainQueue::shared().async([self = shared_from_this(), image, error, target = std::move(target)] {
        self->finish(image, error, target);
    });
}

void SavedPhotosAlbum::finish(const PlatformImage& image, const std::optional<PhotoAlbumError>& error,
                              const std::shared_ptr<ImageSaveCompletionTarget>& target) {
    {
        std::lock_guard lock(mutex_);
        --pending_;
        // Only the size is kept, so savedImages reports dimensions in write order, not pixels.
        if (!error) saved_.push_back(image.size());
    }
    // The target is called after the lock is released, so it can call pendingWrites or savedImages
    // on this album without deadlocking on the non-recursive mutex.
    if (target) target->saveResult(image, error);
}

void SavedPhotosAlbum::failWrites(std::optional<std::string> description) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(description);
}

std::optional<std::string> SavedPhotosAlbum::injectedFailure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

std::vector<PixelSize> SavedPhotosAlbum::savedImages() const {
    std::lock_guard lock(mutex_);
    return saved_;
}

std::size_t SavedPhotosAlbum::pendingWrites() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

void writeImageToSavedPhotosAlbum(const PlatformImage& image, std::shared_ptr<ImageSaveCompletionTarget> target) {
    SavedPhotosAlbum::current()->writeImage(image, std::move(target));
}
