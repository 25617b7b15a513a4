#include "platform/net/GzipDecoder.h"

#include "platform/net/ZlibInflater.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

// The two bytes every gzip member begins with.
constexpr std::string_view memberMagic{"\x1f\x8b", 2};

class GzipDecoder final : public ContentDecoder {
public:
    std::string_view coding() const override { return "gzip"; }

    bool decode(std::string_view bytes, const Output& output) override {
        while (!bytes.empty()) {
            if (betweenMembers_) {
                // What follows a member is held until two bytes tell whether another begins.
                const std::size_t taken = std::min(bytes.size(), memberMagic.size() - held_.size());
                held_.append(bytes.substr(0, taken));
                bytes.remove_prefix(taken);
                if (held_.size() < memberMagic.size()) return true;
                if (held_ != memberMagic) throw ContentDecodingFailure::bytesFollowItsEnd(coding());
                inflater_.restart(ZlibInflater::Form::gzip);
                betweenMembers_ = false;
                const std::string start = std::exchange(held_, {});
                if (inflater_.inflate(start, output).stopped) return false;
                continue;
            }
            const ZlibInflater::Step step = inflater_.inflate(bytes, output);
            if (step.stopped) return false;
            betweenMembers_ = step.ended;
            bytes.remove_prefix(step.consumed);
        }
        return true;
    }

    void finish() override {
        if (!betweenMembers_) throw ContentDecodingFailure::stopsBeforeItsEnd(coding());
        if (!held_.empty()) throw ContentDecodingFailure::bytesFollowItsEnd(coding());
    }

private:
    ZlibInflater inflater_{ZlibInflater::Form::gzip};
    bool betweenMembers_ = false;  // a member ended and no other began yet
    std::string held_;             // the first bytes after it, fewer than two
};

}  // namespace

std::unique_ptr<ContentDecoder> makeGzipDecoder() { return std::make_unique<GzipDecoder>(); }
