#pragma once
// Images of the app's asset catalogue, and the view that shows one.
//
// An image asset named N is the file "N.png" in the bundle's resource
// folder; a name that is empty or would leave that folder (a path separator,
// "." or "..") names no asset. The stand-in does not decode the file: an
// image is known by its name and file.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/ui/View.h"

class Bundle;

struct Image {
    std::string name;
    std::filesystem::path file;

    // The main bundle's asset of that name, or nothing.
    static std::optional<Image> named(const std::string& name);
    static std::optional<Image> named(const std::string& name, const Bundle& bundle);
};

// The platform's numbers.
enum class ViewContentMode { scaleToFill = 0, scaleAspectFit = 1, scaleAspectFill = 2, redraw = 3, center = 4 };

class ImageView : public View {
public:
    using View::View;

    std::optional<Image> image() const;
    void setImage(std::optional<Image> image);
    ViewContentMode contentMode() const;
    void setContentMode(ViewContentMode mode);
    bool clipsToBounds() const;
    void setClipsToBounds(bool clips);

    std::string typeName() const override { return "ImageView"; }

private:
    // Guarded by mutex_.
    std::optional<Image> image_;
    ViewContentMode contentMode_ = ViewContentMode::scaleToFill;
    bool clipsToBounds_ = false;
};
