#include "platform/net/ZstdDecoder.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t magicSize = 4;

// A frame's first four bytes: the magic number of a zstd frame or of a skippable one.
bool beginsAFrame(std::string_view start) {
    std::uint32_t magic = 0;
    for (std::size_t i = 0; i < magicSize; ++i) magic |= std::uint32_t(static_cast<unsigned char>(start[i])) << (8 * i);
    return magic == ZSTD_MAGICNUMBER || (magic & ZSTD_MAGIC_SKIPPABLE_MASK) == ZSTD_MAGIC_SKIPPABLE_START;
}

struct ContextFree {
    void operator()(ZSTD_DCtx* context) const noexcept { ZSTD_freeDCtx(context); }
};

class ZstdDecoder final : public ContentDecoder {
public:
    ZstdDecoder() : context_(ZSTD_createDCtx()) {
        if (!context_) throw std::bad_alloc();
    }

    std::string_view coding() const override { return "zstd"; }

    bool decode(std::string_view bytes, const Output& output) override {
        while (!bytes.empty()) {
            if (betweenFrames_) {
                // What follows a frame is held until four bytes tell whether another begins.
                const std::size_t taken = std::min(bytes.size(), magicSize - held_.size());
                held_.append(bytes.substr(0, taken));
                bytes.remove_prefix(taken);
                if (held_.size() < magicSize) return true;
                if (!beginsAFrame(held_)) throw ContentDecodingFailure::bytesFollowItsEnd(coding());
                betweenFrames_ = false;
                const std::string start = std::exchange(held_, {});
                if (decodeWithinFrame(start, output) == stopped) return false;
                continue;
            }
            const std::size_t consumed = decodeWithinFrame(bytes, output);
            if (consumed == stopped) return false;
            bytes.remove_prefix(consumed);
        }
        return true;
    }

    void finish() override {
        if (!betweenFrames_) throw ContentDecodingFailure::stopsBeforeItsEnd(coding());
        if (!held_.empty()) throw ContentDecodingFailure::bytesFollowItsEnd(coding());
    }

private:
    static constexpr std::size_t stopped = static_cast<std::size_t>(-1);

    // Decodes until the input is used up or the frame ends; the bytes used,
    // or `stopped` when the output stopped it.
    std::size_t decodeWithinFrame(std::string_view bytes, const Output& output) {
        ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
        for (;;) {
            ZSTD_outBuffer out{piece_.data(), piece_.size(), 0};
            const std::size_t result = ZSTD_decompressStream(context_.get(), &out, &in);
            if (ZSTD_isError(result)) {
                if (ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation) throw std::bad_alloc();
                throw ContentDecodingFailure(ZSTD_getErrorName(result), false);
            }
            if (out.pos > 0 && !output({piece_.data(), out.pos})) return stopped;
            // 0: the frame is decoded and every byte of it handed on.
            if (result == 0) {
                betweenFrames_ = true;
                return in.pos;
            }
            // A full piece may leave more behind in zstd.
            if (in.pos == in.size && out.pos < out.size) return in.pos;
        }
    }

    std::unique_ptr<ZSTD_DCtx, ContextFree> context_;
    std::vector<char> piece_ = std::vector<char>(outputPieceSize);
    bool betweenFrames_ = false;  // a frame ended and no other began yet
    std::string held_;            // the first bytes after it, fewer than four
};

}  // namespace

std::unique_ptr<ContentDecoder> makeZstdDecoder() { return std::make_unique<ZstdDecoder>(); }
