#pragma once
// The image I/O error: a case and one message. Decoding
// checks every size it reads before it allocates, so damaged or hostile data
// ends here, never in a crash.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/photos/PlatformImage.h"

class ImageProcessingError : public std::runtime_error {
public:
    enum class Case {
        unsupportedFormat,  // neither JPEG nor PNG
        damagedData,        // the codec refused the data, or it ends early
        imageTooLarge,      // the decoded pixels would not fit the limit below
        encodingFailed,
        metadataFailed,     // the metadata could not be read or written
    };

    ImageProcessingError(Case errorCase, const std::string& message)
        : std::runtime_error(message), case_(errorCase) {}

    Case errorCase() const { return case_; }

private:
    Case case_;
};

// The most decoded pixel data one image may take: width x height x 4 bytes.
inline constexpr std::uint64_t kMaxDecodedImageBytes = std::uint64_t{512} << 20;

// Throws imageTooLarge when an image of that stored size is over the limit,
// damagedData when a side is zero or negative.
void requireDecodableSize(PixelSize size);
