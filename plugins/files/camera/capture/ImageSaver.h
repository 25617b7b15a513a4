#pragma once
// Hears the saved-photos album's answer to one write and passes it on. The
// album holds the saver until it has answered.

#include <functional>
#include <optional>

#include "platform/photos/SavedPhotosAlbum.h"

class ImageSaver final : public ImageSaveCompletionTarget {
public:
    using Result = std::function<void(const std::optional<PhotoAlbumError>& error)>;

    explicit ImageSaver(Result onResult) : onResult(std::move(onResult)) {}

    // Calls onResult with the error; none when the save succeeded.
    void saveResult(const PlatformImage&, const std::optional<PhotoAlbumError>& error) override {
        if (onResult) onResult(error);
    }

    const Result onResult;
};
