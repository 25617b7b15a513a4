/*
 * Builds one decoder stage per coding, in reverse header order, and wires each stage's output to
 * the next stage's decode, with the last stage feeding the caller's output. A piece therefore
 * flows through every stage before decode returns. A stage's failure is caught where it arises,
 * framed once with the header's whole value, and passed through the earlier stages untouched.
 */
#include "platform/net/ContentDecoderChain.h"

#include "platform/foundation/AsciiText.h"
#include "platform/net/BrotliDecoder.h"
#include "platform/net/ContentEncoding.h"
#include "platform/net/DeflateDecoder.h"
#include "platform/net/GzipDecoder.h"
#include "platform/net/ZstdDecoder.h"

#include <algorithm>

namespace {

// A stage's failure once framed with the header's value, passed on as it is
// by the stages before it.
class FramedFailure : public ContentDecodingFailure {
public:
    explicit FramedFailure(const std::string& message) : ContentDecodingFailure(message, true) {}
};

// Nothing for a coding that leaves the body as it is.
std::unique_ptr<ContentDecoder> decoderFor(std::string_view name) {
    const auto is = [&](std::string_view known) { return Ascii::equalsIgnoringCase(name, known); };
    if (is("gzip") || is("x-gzip")) return makeGzipDecoder();
    if (is("deflate")) return makeDeflateDecoder();
    if (is("br")) return makeBrotliDecoder();
    if (is("zstd")) return makeZstdDecoder();
    return nullptr;
}

}  // namespace

std::optional<std::string> ContentDecoderChain::refusalOf(std::string_view value) {
    const auto names = ContentEncoding::namesOf(value);
    if (names.size() > ContentEncoding::maxCodings) return ContentEncoding::tooManyCodingsFailure(value);
    if (ContentEncoding::namesUndecodable(value)) return ContentEncoding::undecodableFailure(value);
    return std::nullopt;
}

// The output lambdas capture this, so the chain must stay where it was built, and it cannot be
// copied. For "gzip, identity, br" the stages are br then gzip, and identity adds none.
ContentDecoderChain::ContentDecoderChain(std::string_view value) : value_(value) {
    const auto names = ContentEncoding::namesOf(value);
    std::for_each(names.rbegin(), names.rend(), [&](std::string_view name) {
        if (auto decoder = decoderFor(name)) stages_.push_back(std::move(decoder));
    });
    for (std::size_t index = 0; index < stages_.size(); ++index) {
        if (index + 1 < stages_.size()) {
            outputs_.emplace_back([this, next = index + 1](std::string_view piece) { return run(next, piece); });
        } else {
            outputs_.emplace_back([this](std::string_view piece) { return (*callerOutput_)(piece); });
        }
    }
}

bool ContentDecoderChain::decode(std::string_view bytes, const ContentDecoder::Output& output) {
    if (bytes.empty()) return true;
    began_ = true;
    // With no stage (only identity names) the bytes pass straight through.
    if (stages_.empty()) return output(bytes);
    callerOutput_ = &output;
    return run(0, bytes);
}

bool ContentDecoderChain::run(std::size_t index, std::string_view bytes) {
    try {
        return stages_[index]->decode(bytes, outputs_[index]);
    } catch (const FramedFailure&) {
        throw;
    } catch (const ContentDecodingFailure& failure) {
        fail(failure, *stages_[index]);
    }
}

void ContentDecoderChain::finish() {
    // An empty body is accepted even though no stage ever saw a stream's start.
    if (!began_) return;
    for (const auto& stage : stages_) {
        try {
            stage->finish();
        } catch (const ContentDecodingFailure& failure) {
            fail(failure, *stage);
        }
    }
}

void ContentDecoderChain::fail(const ContentDecodingFailure& failure, const ContentDecoder& stage) const {
    std::string cause = failure.what();
    // Only a library's words get the prefix, and only when there are several stages: a "gzip, br"
    // value whose gzip stage reports "incorrect data check" gives "The body's gzip, br encoding
    // could not be decoded: gzip: incorrect data check".
    if (!failure.namesCoding() && stages_.size() > 1) cause = std::string(stage.coding()) + ": " + cause;
    throw FramedFailure(ContentEncoding::decodingFailure(value_, cause));
}
