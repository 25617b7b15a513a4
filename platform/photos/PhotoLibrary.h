#pragma once
// The device's photo library: its assets, the app's authorisation to read
// them, and the image manager's requests for an asset's data or image.
//
// Authorisation (ScriptedAuthorisation.h) is kept for the read-and-write
// access level, which knows limited access (the user shared selected photos
// only). The query and the request without an access level are the older
// ones: they report limited access as authorized.
//
// What the app may fetch follows the status: every asset when authorized,
// the user's limited selection when limited, none otherwise.
//
// Data requests are synchronous and never need the main queue; image
// requests are answered on the library's result thread. Every operation is
// safe from any thread. The program's library is driven by
// "sim/photoLibrary", "sim/limitedPicker" and "sim/cameraAuthorisation"; a
// test installs its own with `setShared`.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/ScriptedAuthorisation.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/photos/PlatformImage.h"

class ViewController;

// The platform's numbers.
enum class PHAuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, authorized = 3, limited = 4 };
enum class PHAccessLevel { addOnly = 1, readWrite = 2 };
enum class PHAssetMediaType { unknown = 0, image = 1, video = 2, audio = 3 };
enum class PHImageContentMode { aspectFit = 0, aspectFill = 1 };

struct PhotoAsset {
    std::string localIdentifier;
    PHAssetMediaType mediaType = PHAssetMediaType::image;
    int pixelWidth = 0;   // as shown (after the orientation)
    int pixelHeight = 0;
    bool operator==(const PhotoAsset&) const = default;
};

class PhotoLibrary : public std::enable_shared_from_this<PhotoLibrary> {
public:
    using AuthorizationHandler = std::function<void(PHAuthorizationStatus)>;
    using ImageHandler = std::function<void(std::optional<PlatformImage>)>;

    // The library everything uses; an empty one (not determined, the prompt
    // answered "authorized") until one is set.
    static std::shared_ptr<PhotoLibrary> shared();
    static void setShared(std::shared_ptr<PhotoLibrary> library);

    PHAuthorizationStatus authorizationStatus() const;
    PHAuthorizationStatus authorizationStatus(PHAccessLevel level) const;
    // Return at once; the handler runs on the library's reply thread.
    void requestAuthorization(AuthorizationHandler handler);
    void requestAuthorization(PHAccessLevel level, AuthorizationHandler handler);
    ScriptedAuthorisation<PHAuthorizationStatus>& authorisation() { return authorisation_; }

    // Adds a photo made of JPEG or PNG data and gives its identifier ("asset-1",
    // "asset-2", ...). Throws ImageProcessingError when the data holds no image.
    std::string addPhoto(std::vector<std::uint8_t> data);
    // Every asset, whatever the app may see, in the order added.
    std::vector<PhotoAsset> allAssets() const;
    // The assets the user shares under limited access (unknown identifiers are dropped).
    void setLimitedSelection(const std::vector<std::string>& identifiers);
    std::vector<std::string> limitedSelection() const;

    // The assets the app may see, in the order added.
    std::vector<PhotoAsset> fetchAssets(PHAssetMediaType mediaType) const;
    std::vector<PhotoAsset> fetchAssets(const std::vector<std::string>& localIdentifiers) const;

    // The asset's image data as stored; nothing for an asset the library does not hold.
    std::optional<std::vector<std::uint8_t>> requestImageDataSynchronously(const PhotoAsset& asset) const;
    // The asset's image, decoded with its orientation, on the result thread;
    // nothing when it cannot be decoded. The stand-in delivers every image at
    // the asset's own size, whatever the target.
    void requestImage(const PhotoAsset& asset, PixelSize targetSize, PHImageContentMode contentMode,
                      ImageHandler handler);

    // Shows the limited-library picker from `presenter`; `completion` runs on
    // the main queue with the identifiers the user selected once it closes.
    // False, and the completion never runs, when `presenter` refuses.
    bool presentLimitedLibraryPicker(ViewController& presenter,
                                     std::function<void(std::vector<std::string>)> completion);

    // Blocks until every reply and image result queued so far has run (tests).
    void waitForReplies();
    bool repliesIdle() const;

private:
    struct StoredAsset {
        PhotoAsset asset;
        std::shared_ptr<const std::vector<std::uint8_t>> data;
    };
    bool visibleLocked(const std::string& identifier) const;
    std::shared_ptr<const std::vector<std::uint8_t>> dataOf(const std::string& identifier) const;

    ScriptedAuthorisation<PHAuthorizationStatus> authorisation_{
        PHAuthorizationStatus::notDetermined, PHAuthorizationStatus::authorized, "photo-authorisation-reply"};
    mutable std::mutex mutex_;  // guards assets_, selection_ and nextNumber_
    std::vector<StoredAsset> assets_;
    std::vector<std::string> selection_;
    int nextNumber_ = 1;
    SerialQueue results_{"photo-image-results"};
};
