/*
 * Applies the flow's resize and orientation settings to an image, resetting the metadata's
 * orientation whenever it redraws. It also reads the image properties of a library asset.
 */
#include "plugins/files/camera/ProcessedImage.h"

#include "plugins/files/camera/imaging/ImageOperations.h"

ProcessedImage processImage(const PlatformImage& image, const std::optional<BridgeObject>& metadata,
                            const CameraSettings& settings) {
    ProcessedImage processed{image, metadata.value_or(BridgeObject{}), {}};
    // Resizing needs a positive width or height: shouldResize with 0 x 0 falls through to the
    // orientation branch.
    if (settings.shouldResize && (settings.width > 0 || settings.height > 0)) {
        processed.image = reformat(image, Size{settings.width, settings.height});
        resetOrientation(processed.metadata);
    } else if (settings.shouldCorrectOrientation) {
        processed.image = reformat(image, std::nullopt);
        resetOrientation(processed.metadata);
    }
    return processed;
}

BridgeObject assetMetadata(const PhotoLibrary& library, const PhotoAsset& asset) {
    return imageDataProperties(library.requestImageDataSynchronously(asset));
}
