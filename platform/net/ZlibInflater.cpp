/*
 * Keeps one z_stream and its output buffer in a State held behind a pointer. inflate feeds its
 * input to zlib in slices no longer than zlib's 32-bit count and hands each decoded piece to the
 * output before asking zlib for more. restart reuses the same stream for a new form. Bad data
 * becomes ContentDecodingFailure, and out-of-memory becomes std::bad_alloc.
 */
#include "platform/net/ZlibInflater.h"

#include <zlib.h>

#include <limits>
#include <new>
#include <string>
#include <vector>

namespace {

// Adding 16 makes zlib expect a gzip header and trailer, and a negative value makes it read raw
// deflate with no wrapper.
int windowBitsOf(ZlibInflater::Form form) {
    switch (form) {
    case ZlibInflater::Form::gzip: return MAX_WBITS + 16;
    case ZlibInflater::Form::raw: return -MAX_WBITS;
    case ZlibInflater::Form::zlib: break;
    }
    return MAX_WBITS;
}

}  // namespace

struct ZlibInflater::State {
    z_stream stream{};
    std::vector<char> piece = std::vector<char>(ContentDecoder::outputPieceSize);

    ~State() { inflateEnd(&stream); }

    [[noreturn]] void failWith(int code) const {
        if (code == Z_MEM_ERROR) throw std::bad_alloc();
        // zlib's own message for the stream is preferred over the generic text for the code.
        throw ContentDecodingFailure(stream.msg != nullptr ? stream.msg : zError(code), false);
    }
};

ZlibInflater::ZlibInflater(Form form) : state_(std::make_unique<State>()) {
    if (inflateInit2(&state_->stream, windowBitsOf(form)) != Z_OK) throw std::bad_alloc();
}

ZlibInflater::~ZlibInflater() = default;

void ZlibInflater::restart(Form form) {
    const int code = inflateReset2(&state_->stream, windowBitsOf(form));
    if (code != Z_OK) state_->failWith(code);
}

std::uint64_t ZlibInflater::decodedBytes() const { return state_->stream.total_out; }

ZlibInflater::Step ZlibInflater::inflate(std::string_view input, const ContentDecoder::Output& output) {
    z_stream& stream = state_->stream;
    // Without this reset, zlib would read through a pointer into the previous call's input, which
    // may no longer exist.
    stream.avail_in = 0;  // what an earlier call left over is not this input
    Step step;
    for (;;) {
        if (stream.avail_in == 0 && step.consumed < input.size()) {
            // zlib counts its input in 32 bits.
            const std::string_view rest = input.substr(step.consumed, std::numeric_limits<uInt>::max());
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
            stream.avail_in = static_cast<uInt>(rest.size());
        }
        // The count offered is recorded so that consumed grows by exactly what zlib took in this
        // round.
        const std::size_t offered = stream.avail_in;
        stream.next_out = reinterpret_cast<Bytef*>(state_->piece.data());
        stream.avail_out = static_cast<uInt>(state_->piece.size());
        const int code = ::inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR only means no progress was possible with the buffers given, so it is not
        // treated as a failure.
        if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) state_->failWith(code);
        step.consumed += offered - stream.avail_in;
        const std::size_t decoded = state_->piece.size() - stream.avail_out;
        if (decoded > 0 && !output({state_->piece.data(), decoded})) {
            step.stopped = true;
            return step;
        }
        if (code == Z_STREAM_END) {
            step.ended = true;
            return step;
        }
        // A full piece may leave more behind in zlib; otherwise all the input offered is taken.
        const bool drained = stream.avail_out != 0 || code == Z_BUF_ERROR;
        if (drained && step.consumed == input.size()) return step;
    }
}
