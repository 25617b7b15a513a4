#pragma once
// The decoding of one body by its final answer's Content-Encoding: each
// coding undone in turn, the last applied first ("gzip, br" was gzipped,
// then br-encoded: br is undone, then gzip), each stage's output the next
// one's input, in bounded pieces. "identity" (or "none") adds no stage, so
// a body without a coding goes on as it came.
//
// Failures name the header's whole value: "The body's gzip, br encoding
// could not be decoded: the gzip stream stops before its end". Where a
// decoding library's words do not say which stage failed and there are
// several, the stage's coding goes before them ("gzip: incorrect data check").

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/ContentDecoder.h"

class ContentDecoderChain {
public:
    // Why a body of that Content-Encoding is refused before any of it is
    // decoded: a coding the program does not decode, or more than
    // ContentEncoding::maxCodings names. Nothing when it can be decoded.
    static std::optional<std::string> refusalOf(std::string_view value);

    // For a value that refusalOf does not refuse. Throws std::bad_alloc
    // when a decoder cannot be set up.
    explicit ContentDecoderChain(std::string_view value);
    ContentDecoderChain(const ContentDecoderChain&) = delete;
    ContentDecoderChain& operator=(const ContentDecoderChain&) = delete;

    // Whether any stage changes the body.
    bool changesBody() const { return !stages_.empty(); }

    // Decodes the body's next bytes into `output` (ContentDecoder::decode);
    // a failure is a ContentDecodingFailure whose words are the whole message.
    bool decode(std::string_view bytes, const ContentDecoder::Output& output);
    // The body is over: every stage's stream must have reached its end,
    // unless the body had no bytes at all (an empty body stays empty).
    void finish();

private:
    // Runs stage `index` on the bytes; its own failure leaves framed.
    bool run(std::size_t index, std::string_view bytes);
    [[noreturn]] void fail(const ContentDecodingFailure& failure, const ContentDecoder& stage) const;

    std::string value_;
    std::vector<std::unique_ptr<ContentDecoder>> stages_;  // in decoding order
    // What each stage hands its pieces to: the next stage, or the caller's output.
    std::vector<ContentDecoder::Output> outputs_;
    const ContentDecoder::Output* callerOutput_ = nullptr;  // during a decode call
    bool began_ = false;  // some byte of the body came
};
