/*
 * Undoes the br coding with the brotli library's streaming decoder. Each decode call feeds its
 * bytes in and drains the output through one reused buffer of outputPieceSize, handing each filled
 * part on before decoding more. finish checks that the stream's end was reached. The decoder state
 * lives as long as the object, and once the end is seen any further byte is a failure.
 */
#include "platform/net/BrotliDecoder.h"

#include <brotli/decode.h>

#include <cstdint>
#include <new>
#include <vector>

namespace {

struct DecoderDestroy {
    void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};

class BrotliDecoder final : public ContentDecoder {
public:
    BrotliDecoder() : state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {
        if (!state_) throw std::bad_alloc();
    }

    std::string_view coding() const override { return "br"; }

    bool decode(std::string_view bytes, const Output& output) override {
        if (bytes.empty()) return true;
        if (ended_) throw ContentDecodingFailure::bytesFollowItsEnd(coding());
        auto next = reinterpret_cast<const std::uint8_t*>(bytes.data());
        std::size_t available = bytes.size();
        // Loops while the library wants more output room; each turn starts with the whole buffer
        // free again, so no piece exceeds outputPieceSize.
        for (;;) {
            auto into = reinterpret_cast<std::uint8_t*>(piece_.data());
            std::size_t room = piece_.size();
            const BrotliDecoderResult result =
                BrotliDecoderDecompressStream(state_.get(), &available, &next, &room, &into, nullptr);
            if (result == BROTLI_DECODER_RESULT_ERROR) failed();
            const std::size_t decoded = piece_.size() - room;
            if (decoded > 0 && !output({piece_.data(), decoded})) return false;
            if (result == BROTLI_DECODER_RESULT_SUCCESS) {
                ended_ = true;
                // Bytes left over after the final meta-block in this same call are refused, just
                // like bytes arriving in later calls.
                if (available > 0) throw ContentDecodingFailure::bytesFollowItsEnd(coding());
                return true;
            }
            if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return true;
        }
    }

    void finish() override {
        if (!ended_) throw ContentDecodingFailure::stopsBeforeItsEnd(coding());
    }

private:
    // The library's allocation error codes fall in this range and become std::bad_alloc; every
    // other error counts as malformed data.
    [[noreturn]] void failed() const {
        const BrotliDecoderErrorCode code = BrotliDecoderGetErrorCode(state_.get());
        if (code <= BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MODES && code >= BROTLI_DECODER_ERROR_ALLOC_BLOCK_TYPE_TREES)
            throw std::bad_alloc();
        throw ContentDecodingFailure("the br data is malformed", true);
    }

    std::unique_ptr<BrotliDecoderState, DecoderDestroy> state_;
    std::vector<char> piece_ = std::vector<char>(outputPieceSize);
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<ContentDecoder> makeBrotliDecoder() { return std::make_unique<BrotliDecoder>(); }
