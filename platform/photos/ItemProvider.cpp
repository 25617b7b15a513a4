/*
 * Builds item providers from image data, from an image or from an error, and answers their loads
 * on one process-wide serial queue. `withData` also records the type found from the data's leading
 * bytes. That type decides both conformance and whether an image object can load. Each load
 * captures copies of the provider's fields, with the data shared through a pointer. The queued
 * task therefore does not refer to the provider.
 */
#include "platform/photos/ItemProvider.h"

#include <algorithm>
#include <array>

#include "platform/foundation/SerialQueue.h"
#include "platform/photos/imageio/ImageDecoding.h"

namespace {

// The platform's loading thread, shared by every provider for the process's life.
SerialQueue& loadingQueue() {
    // A function-local static is built on first use, and the language makes that initialisation
    // thread-safe; it lives until the process exits.
    static SerialQueue queue("item-provider-loads");
    return queue;
}

std::optional<std::string> imageTypeOf(const std::vector<std::uint8_t>& data) {
    static constexpr std::array<std::uint8_t, 3> jpeg{0xFF, 0xD8, 0xFF};
    static constexpr std::array<std::uint8_t, 4> png{0x89, 'P', 'N', 'G'};
    // The size check comes before `std::equal` so that short data is never read past its end; a
    // two-byte buffer gets no type.
    if (data.size() >= jpeg.size() && std::equal(jpeg.begin(), jpeg.end(), data.begin())) return kJpegTypeIdentifier;
    if (data.size() >= png.size() && std::equal(png.begin(), png.end(), data.begin())) return kPngTypeIdentifier;
    return std::nullopt;
}

}  // namespace

std::shared_ptr<ItemProvider> ItemProvider::withData(std::vector<std::uint8_t> data, bool loadsImageObject) {
    auto provider = std::make_shared<ItemProvider>(Made{});
    provider->loadsImageObject_ = loadsImageObject;
    provider->dataType_ = imageTypeOf(data);
    provider->data_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(data));
    return provider;
}

std::shared_ptr<ItemProvider> ItemProvider::withImage(PlatformImage image) {
    auto provider = std::make_shared<ItemProvider>(Made{});
    provider->image_ = std::move(image);
    return provider;
}

std::shared_ptr<ItemProvider> ItemProvider::failing(ItemProviderError error) {
    auto provider = std::make_shared<ItemProvider>(Made{});
    provider->error_ = std::move(error);
    return provider;
}

bool ItemProvider::hasItemConformingTo(const std::string& typeIdentifier) const {
    // Data of no recognised type conforms to nothing, not even the generic image type. For
    // example, a JPEG provider conforms to "public.image" and "public.jpeg", but not to
    // "public.png".
    if (!dataType_) return false;
    return typeIdentifier == kImageTypeIdentifier || typeIdentifier == *dataType_;
}

// Image and error providers always report true; an error provider then fails inside the load. Data
// providers report true only when typed and `loadsImageObject_` is set.
bool ItemProvider::canLoadImageObject() const { return image_ || error_ || (dataType_ && loadsImageObject_); }

void ItemProvider::loadImageObject(ImageCompletion completion) const {
    loadingQueue().async([image = image_, data = data_, error = error_, completion = std::move(completion)] {
        // The checks run in order: error first, then the held image, then decoding the data.
        if (error) return completion(std::nullopt, error);
        if (image) return completion(image, std::nullopt);
        auto decoded = data ? imageFromData(*data) : std::nullopt;
        // This covers data that does not decode and providers holding no data at all; both get
        // code -1.
        if (!decoded) return completion(std::nullopt, ItemProviderError{-1, "The item could not be loaded as an image"});
        completion(std::move(decoded), std::nullopt);
    });
}

void ItemProvider::loadDataRepresentation(const std::string& typeIdentifier, DataCompletion completion) const {
    // Conformance is worked out at call time on the caller's thread and captured as a plain bool.
    loadingQueue().async([conforms = hasItemConformingTo(typeIdentifier), data = data_, error = error_,
                          completion = std::move(completion)] {
        if (error) return completion(std::nullopt, error);
        // Code -2 covers a type that does not conform and providers with no data, such as an
        // image-only provider.
        if (!conforms || !data) return completion(std::nullopt, ItemProviderError{-2, "No data of that type"});
        completion(*data, std::nullopt);
    });
}

// The queue is shared by all providers, so this waits for loads from every provider, not only one.
void ItemProvider::waitForLoads() { loadingQueue().waitIdle(); }
bool ItemProvider::loadsIdle() { return loadingQueue().isIdle(); }
