#pragma once
// zlib's inflater for the gzip and deflate decoders: one stream at a time,
// of the form asked for, its output handed on in bounded pieces.

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/net/ContentDecoder.h"

class ZlibInflater {
public:
    enum class Form { gzip, zlib, raw };

    // What one call did with its input.
    struct Step {
        std::size_t consumed = 0;  // bytes of the input used
        bool ended = false;        // the stream's end was read (its trailer checked)
        bool stopped = false;      // the output stopped it
    };

    // Throws std::bad_alloc when zlib cannot set up.
    explicit ZlibInflater(Form form);
    ~ZlibInflater();
    ZlibInflater(const ZlibInflater&) = delete;
    ZlibInflater& operator=(const ZlibInflater&) = delete;

    // Inflates until the input is used up, the stream ends or the output
    // stops; every byte decoded so far has been handed on when it returns.
    // Throws ContentDecodingFailure with zlib's words for bad data.
    Step inflate(std::string_view input, const ContentDecoder::Output& output);
    // Starts a new stream of that form.
    void restart(Form form);
    // The bytes decoded since the last start.
    std::uint64_t decodedBytes() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
