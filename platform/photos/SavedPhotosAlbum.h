#pragma once
// The device's saved-photos album, as far as writing an image to it goes.
//
// A write returns at once; the album answers later, on the main queue, by
// calling the completion target it was given (and holding that target until
// then). Each write succeeds and adds the image to the album, unless a
// failure has been injected (`failWrites`), in which case the album stays as
// it was and the target hears the error. The program's album is driven by
// "sim/photoAlbum"; a test installs its own with `setCurrent`.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/photos/PlatformImage.h"

struct PhotoAlbumError {
    int code = 0;
    std::string localizedDescription;
};

// What the album calls back when a write has finished (the platform calls its
// target by a selector; here the target implements this one method).
class ImageSaveCompletionTarget {
public:
    virtual ~ImageSaveCompletionTarget() = default;
    virtual void saveResult(const PlatformImage& image, const std::optional<PhotoAlbumError>& error) = 0;
};

class SavedPhotosAlbum : public std::enable_shared_from_this<SavedPhotosAlbum> {
public:
    // Error code of an injected failure.
    static constexpr int kWriteFailedCode = -3310;

    // The album writes go to; a fresh, empty one until one is set.
    static std::shared_ptr<SavedPhotosAlbum> current();
    static void setCurrent(std::shared_ptr<SavedPhotosAlbum> album);

    // The album must be owned by a shared_ptr (it stays alive until it has answered).
    void writeImage(const PlatformImage& image, std::shared_ptr<ImageSaveCompletionTarget> target);

    // nullopt: writes succeed again; a text: every write fails with it.
    void failWrites(std::optional<std::string> description);
    std::optional<std::string> injectedFailure() const;
    // Sizes of the images saved so far, in order.
    std::vector<PixelSize> savedImages() const;
    // Writes whose answer has not been given yet.
    std::size_t pendingWrites() const;

private:
    void finish(const PlatformImage& image, const std::optional<PhotoAlbumError>& error,
                const std::shared_ptr<ImageSaveCompletionTarget>& target);

    mutable std::mutex mutex_;  // guards every field below
    std::optional<std::string> failure_;
    std::vector<PixelSize> saved_;
    std::size_t pending_ = 0;
};

// The platform's call: writes `image` to the current album and later calls `target`.
void writeImageToSavedPhotosAlbum(const PlatformImage& image, std::shared_ptr<ImageSaveCompletionTarget> target);
