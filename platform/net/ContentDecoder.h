#pragma once
// One content coding of a body undone as its bytes arrive: the interface
// that each coding's decoder implements (GzipDecoder.h, DeflateDecoder.h,
// BrotliDecoder.h, ZstdDecoder.h) and that ContentDecoderChain drives.
//
// Memory stays bounded whatever the body decodes to: the decoded bytes go
// on in pieces of at most `outputPieceSize` as they come, never gathered.
// A decoder serves one stream on one thread; after a failure it is spent.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

// Why a coded stream cannot be decoded, in the program's words ("the gzip
// stream stops before its end", "bytes follow the end of the gzip
// stream"), or for bad data the decoding library's own.
class ContentDecodingFailure : public std::runtime_error {
public:
    // `namesCoding`: the words say which coding failed; a library's words do not.
    ContentDecodingFailure(const std::string& cause, bool namesCoding)
        : std::runtime_error(cause), namesCoding_(namesCoding) {}
    bool namesCoding() const { return namesCoding_; }

    static ContentDecodingFailure stopsBeforeItsEnd(std::string_view coding) {
        return {"the " + std::string(coding) + " stream stops before its end", true};
    }
    static ContentDecodingFailure bytesFollowItsEnd(std::string_view coding) {
        return {"bytes follow the end of the " + std::string(coding) + " stream", true};
    }

private:
    bool namesCoding_;
};

class ContentDecoder {
public:
    // Takes the next decoded piece; false stops the decoding there.
    using Output = std::function<bool(std::string_view decoded)>;

    static constexpr std::size_t outputPieceSize = 64 * 1024;

    virtual ~ContentDecoder() = default;

    // The coding's name in the program's messages ("gzip" for "x-gzip" too).
    virtual std::string_view coding() const = 0;
    // Decodes the stream's next bytes and hands every piece they decode to
    // `output`, in order, before returning. False when `output` stopped it
    // (the rest of the bytes are dropped). Throws ContentDecodingFailure for
    // bad data and for bytes after the stream's end; what `output` throws
    // passes unchanged.
    virtual bool decode(std::string_view bytes, const Output& output) = 0;
    // No more bytes come: throws ContentDecodingFailure unless the stream
    // reached its end (every gzip member or zstd frame begun, ended).
    virtual void finish() = 0;
};
