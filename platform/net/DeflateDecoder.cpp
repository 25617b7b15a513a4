#include "platform/net/DeflateDecoder.h"

#include "platform/net/ZlibInflater.h"

#include <string>
#include <utility>

namespace {

// The longest start kept for reading again as raw deflate: a zlib wrapper
// fails at its first two bytes, and decoded bytes come soon after them.
constexpr std::size_t replayLimit = 64 * 1024;

class DeflateDecoder final : public ContentDecoder {
public:
    std::string_view coding() const override { return "deflate"; }

    bool decode(std::string_view bytes, const Output& output) override {
        if (bytes.empty()) return true;
        if (ended_) throw ContentDecodingFailure::bytesFollowItsEnd(coding());
        if (keepingStart_) {
            start_.append(bytes);
            if (start_.size() > replayLimit) forgetStart();
        }
        try {
            return settle(inflater_.inflate(bytes, output), bytes);
        } catch (const ContentDecodingFailure&) {
            if (!keepingStart_ || inflater_.decodedBytes() > 0) throw;
        }
        inflater_.restart(ZlibInflater::Form::raw);
        const std::string start = std::move(start_);
        forgetStart();
        return settle(inflater_.inflate(start, output), start);
    }

    void finish() override {
        if (!ended_) throw ContentDecodingFailure::stopsBeforeItsEnd(coding());
    }

private:
    void forgetStart() {
        keepingStart_ = false;
        std::string().swap(start_);
    }

    bool settle(const ZlibInflater::Step& step, std::string_view input) {
        if (inflater_.decodedBytes() > 0) forgetStart();
        if (step.stopped) return false;
        if (!step.ended) return true;
        ended_ = true;
        if (step.consumed < input.size()) throw ContentDecodingFailure::bytesFollowItsEnd(coding());
        return true;
    }

    ZlibInflater inflater_{ZlibInflater::Form::zlib};
    bool ended_ = false;
    // While nothing is decoded (and the wrapper is still tried): the bytes
    // so far, to be read again as raw deflate.
    bool keepingStart_ = true;
    std::string start_;
};

}  // namespace

std::unique_ptr<ContentDecoder> makeDeflateDecoder() { return std::make_unique<DeflateDecoder>(); }
