/*
 * Looks up image assets as PNG files in a bundle's resource folder. An ImageView keeps its image,
 * content mode and clipping flag, each read and set under mutex_.
 */
#include "platform/ui/ImageView.h"

#include "platform/foundation/Bundle.h"
#include "platform/ui/ResourceName.h"

std::optional<Image> Image::named(const std::string& name) {
    auto bundle = Bundle::main();
    // With no main bundle there is no image.
    return bundle ? named(name, *bundle) : std::nullopt;
}

std::optional<Image> Image::named(const std::string& name, const Bundle& bundle) {
    // The name is checked before it is joined to the path, so a name such as "../x" never reaches
    // the filesystem.
    if (!isPlainResourceName(name)) return std::nullopt;
    auto file = bundle.resourcePath() / (name + ".png");
    std::error_code error;
    // The error_code form does not throw: a missing or unreadable file, or a folder named N.png,
    // gives nothing.
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    return Image{name, file};
}

std::optional<Image> ImageView::image() const {
    std::lock_guard lock(mutex_);
    return image_;
}

void ImageView::setImage(std::optional<Image> image) {
    std::lock_guard lock(mutex_);
    image_ = std::move(image);
}

ViewContentMode ImageView::contentMode() const {
    std::lock_guard lock(mutex_);
    return contentMode_;
}

void ImageView::setContentMode(ViewContentMode mode) {
    std::lock_guard lock(mutex_);
    contentMode_ = mode;
}

bool ImageView::clipsToBounds() const {
    std::lock_guard lock(mutex_);
    return clipsToBounds_;
}

void ImageView::setClipsToBounds(bool clips) {
    std::lock_guard lock(mutex_);
    clipsToBounds_ = clips;
}
