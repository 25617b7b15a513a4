#pragma once
// What a photo-picker result carries: an item provider that loads the picked
// item as an image object or as data of a type, completing on the
// platform's loading thread (never inside the call, never on the main queue).
//
// A provider holds image data (it can load an image object when the data
// decodes), an image alone, or nothing but the error every load fails with.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/photos/PlatformImage.h"

// The platform's generic image type and two of its kinds.
inline const std::string kImageTypeIdentifier = "public.image";
inline const std::string kJpegTypeIdentifier = "public.jpeg";
inline const std::string kPngTypeIdentifier = "public.png";

struct ItemProviderError {
    int code = 0;
    std::string localizedDescription;
};

class ItemProvider {
    struct Made {};  // only the factories below make providers

public:
    using ImageCompletion = std::function<void(std::optional<PlatformImage>, std::optional<ItemProviderError>)>;
    using DataCompletion =
        std::function<void(std::optional<std::vector<std::uint8_t>>, std::optional<ItemProviderError>)>;

    // Data of a JPEG or PNG (its type from its first bytes; any other data is
    // of no image type and loads as nothing). Unless `loadsImageObject` is
    // false, it also loads as an image object (decoded from the data).
    static std::shared_ptr<ItemProvider> withData(std::vector<std::uint8_t> data, bool loadsImageObject = true);
    static std::shared_ptr<ItemProvider> withImage(PlatformImage image);
    static std::shared_ptr<ItemProvider> failing(ItemProviderError error);

    // The type of the data held, if any ("public.jpeg", "public.png").
    const std::optional<std::string>& dataType() const { return dataType_; }
    bool hasItemConformingTo(const std::string& typeIdentifier) const;
    bool canLoadImageObject() const;
    void loadImageObject(ImageCompletion completion) const;
    // Data conforming to the type: "public.image" takes any image data.
    void loadDataRepresentation(const std::string& typeIdentifier, DataCompletion completion) const;

    // Blocks until every load queued so far has completed (tests).
    static void waitForLoads();
    static bool loadsIdle();

    explicit ItemProvider(Made) {}

private:

    std::shared_ptr<const std::vector<std::uint8_t>> data_;
    std::optional<std::string> dataType_;
    std::optional<PlatformImage> image_;
    std::optional<ItemProviderError> error_;
    bool loadsImageObject_ = true;
};
