/*
 * Holds a process-wide library built on first use, plus each library's assets with their data and
 * the limited selection, all guarded by `mutex_`. Authorisation lives in `authorisation_`, and
 * `visibleLocked` turns its current status into what the fetches may return. Asset data sits in
 * shared immutable buffers. Requests capture these buffers rather than the library, and image
 * decoding runs on `results_`.
 */
#include "platform/photos/PhotoLibrary.h"

#include <algorithm>

#include "platform/photos/LimitedLibraryPicker.h"
#include "platform/photos/imageio/ImageDecoding.h"

namespace {

std::mutex sharedLibraryMutex;  // guards sharedLibrary
std::shared_ptr<PhotoLibrary> sharedLibrary;

// The older status reports limited access as authorized.
PHAuthorizationStatus withoutLimited(PHAuthorizationStatus status) {
    // For example, limited becomes authorized, while denied, restricted and notDetermined pass
    // through unchanged.
    return status == PHAuthorizationStatus::limited ? PHAuthorizationStatus::authorized : status;
}

}  // namespace

std::shared_ptr<PhotoLibrary> PhotoLibrary::shared() {
    std::lock_guard lock(sharedLibraryMutex);
    // After `setShared(nullptr)`, the next call builds a fresh empty library.
    if (!sharedLibrary) sharedLibrary = std::make_shared<PhotoLibrary>();
    return sharedLibrary;
}

void PhotoLibrary::setShared(std::shared_ptr<PhotoLibrary> library) {
    std::lock_guard lock(sharedLibraryMutex);
    sharedLibrary = std::move(library);
}

PHAuthorizationStatus PhotoLibrary::authorizationStatus() const { return withoutLimited(authorisation_.status()); }

// Only readWrite sees limited; addOnly gets the folded status, the same as the older query.
PHAuthorizationStatus PhotoLibrary::authorizationStatus(PHAccessLevel level) const {
    // Adding photos knows no limited access.
    return level == PHAccessLevel::readWrite ? authorisation_.status() : withoutLimited(authorisation_.status());
}

void PhotoLibrary::requestAuthorization(AuthorizationHandler handler) {
    authorisation_.request([handler = std::move(handler)](PHAuthorizationStatus status) {
        // The fold is applied to the scripted reply when it arrives, not to the status held at
        // request time.
        if (handler) handler(withoutLimited(status));
    });
}

void PhotoLibrary::requestAuthorization(PHAccessLevel level, AuthorizationHandler handler) {
    authorisation_.request([level, handler = std::move(handler)](PHAuthorizationStatus status) {
        if (handler) handler(level == PHAccessLevel::readWrite ? status : withoutLimited(status));
    });
}

std::string PhotoLibrary::addPhoto(std::vector<std::uint8_t> data) {
    // Decoding runs before the lock is taken, so data that throws leaves the assets and
    // `nextNumber_` untouched. The size used is the shown size: data stored 40 x 30 and turned a
    // quarter gives a 30 x 40 asset.
    const auto shown = decodeImage(data).image.size();
    std::lock_guard lock(mutex_);
    PhotoAsset asset{"asset-" + std::to_string(nextNumber_++), PHAssetMediaType::image, shown.width, shown.height};
    assets_.push_back({asset, std::make_shared<const std::vector<std::uint8_t>>(std::move(data))});
    return asset.localIdentifier;
}

std::vector<PhotoAsset> PhotoLibrary::allAssets() const {
    std::lock_guard lock(mutex_);
    std::vector<PhotoAsset> all;
    for (const auto& stored : assets_) all.push_back(stored.asset);
    return all;
}

void PhotoLibrary::setLimitedSelection(const std::vector<std::string>& identifiers) {
    std::lock_guard lock(mutex_);
    // The new list replaces the old one rather than merging with it; an empty list clears the
    // selection.
    selection_.clear();
    for (const auto& identifier : identifiers) {
        // Unknown identifiers are dropped and repeats are kept once, in order of first appearance.
        // For example, ["asset-2","x","asset-2","asset-1"] becomes ["asset-2","asset-1"] when both
        // assets exist.
        const bool known = std::any_of(assets_.begin(), assets_.end(),
                                       [&](const StoredAsset& stored) { return stored.asset.localIdentifier == identifier; });
        if (known && std::find(selection_.begin(), selection_.end(), identifier) == selection_.end())
            selection_.push_back(identifier);
    }
}

std::vector<std::string> PhotoLibrary::limitedSelection() const {
    std::lock_guard lock(mutex_);
    return selection_;
}

// The caller must hold `mutex_`, because `selection_` is read here. The status is read from
// `authorisation_` on each call.
bool PhotoLibrary::visibleLocked(const std::string& identifier) const {
    switch (authorisation_.status()) {
    case PHAuthorizationStatus::authorized: return true;
    case PHAuthorizationStatus::limited:
        return std::find(selection_.begin(), selection_.end(), identifier) != selection_.end();
    // notDetermined, restricted and denied see no asset.
    default: return false;
    }
}

std::vector<PhotoAsset> PhotoLibrary::fetchAssets(PHAssetMediaType mediaType) const {
    std::lock_guard lock(mutex_);
    std::vector<PhotoAsset> found;
    for (const auto& stored : assets_)
        if (stored.asset.mediaType == mediaType && visibleLocked(stored.asset.localIdentifier))
            found.push_back(stored.asset);
    return found;
}

std::vector<PhotoAsset> PhotoLibrary::fetchAssets(const std::vector<std::string>& localIdentifiers) const {
    std::lock_guard lock(mutex_);
    std::vector<PhotoAsset> found;
    // The loop walks the stored assets, not the request. Results therefore come in the order
    // added, a repeated identifier yields one asset, and unknown identifiers yield nothing.
    for (const auto& stored : assets_) {
        const auto& id = stored.asset.localIdentifier;
        if (visibleLocked(id) && std::find(localIdentifiers.begin(), localIdentifiers.end(), id) != localIdentifiers.end())
            found.push_back(stored.asset);
    }
    return found;
}

// There is no visibility check here, so both data and image requests find an asset whatever the
// status.
std::shared_ptr<const std::vector<std::uint8_t>> PhotoLibrary::dataOf(const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    for (const auto& stored : assets_)
        if (stored.asset.localIdentifier == identifier) return stored.data;
    return nullptr;
}

std::optional<std::vector<std::uint8_t>> PhotoLibrary::requestImageDataSynchronously(const PhotoAsset& asset) const {
    auto data = dataOf(asset.localIdentifier);
    if (!data) return std::nullopt;
    // Copies the shared buffer into the returned vector.
    return *data;
}

void PhotoLibrary::requestImage(const PhotoAsset& asset, PixelSize, PHImageContentMode, ImageHandler handler) {
    // The task holds the data, never the library (which may go before it runs).
    results_.async([data = dataOf(asset.localIdentifier), handler = std::move(handler)] {
        std::optional<PlatformImage> image;
        // An unknown asset leaves `data` null, and the handler then gets nothing.
        if (data) image = imageFromData(*data);
        if (handler) handler(std::move(image));
    });
}

bool PhotoLibrary::presentLimitedLibraryPicker(ViewController& presenter,
                                               std::function<void(std::vector<std::string>)> completion) {
    // `weak_from_this` is empty when the library is not owned by a `shared_ptr`. The picker then
    // sees no library and completes with an empty list.
    return presenter.present(std::make_shared<LimitedLibraryPickerViewController>(weak_from_this(), std::move(completion)), true);
}

void PhotoLibrary::waitForReplies() {
    // Waits first for the pending authorisation replies and then for the image results.
    authorisation_.waitForReplies();
    results_.waitIdle();
}

bool PhotoLibrary::repliesIdle() const { return authorisation_.repliesIdle() && results_.isIdle(); }
