#pragma once
// Drawing an image upright: its stored pixels resampled to a new size
// (stb_image_resize, Mitchell filter when shrinking, Catmull-Rom when
// growing, alpha-weighted) and turned by its orientation in the same pass.

#include <optional>

#include "platform/photos/PlatformImage.h"

// The image drawn upright at `target` (its shown size, after orientation), in
// the image's pixel format; nothing when the resampler fails or a side of the
// target is below 1. An upright image drawn at its own size is itself (the
// pixels are shared, not copied).
std::optional<PlatformImage> drawUpright(const PlatformImage& image, PixelSize target);

// The stored pixels turned by the orientation: the image as shown, upright.
PlatformImage applyOrientation(const PlatformImage& image);
