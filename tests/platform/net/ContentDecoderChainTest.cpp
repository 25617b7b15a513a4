// A body undone by its Content-Encoding: lists undone last applied first,
// identity passing the body through, an empty body, the refusals before
// any decoding, and the messages that name the header's whole value and
// the stage that failed.
#include "platform/net/ContentDecoderChain.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "tests/support/BodyEncodings.h"

namespace {

using namespace BodyEncodings;

// The plain text that every encoded body in this file is built from and must decode back to, byte
// for byte.
const std::string text = "Shelf 4: tins, jars and a good deal of repeated repeated repeated text.";

// What one run of the chain gave: the joined output and, when a ContentDecodingFailure was caught,
// its message. An unset failure means every decode call and finish went through.
struct Decoded {
    std::string text;
    std::optional<std::string> failure;
};

// Builds a chain from the header value, feeds the body in slices of pieceSize bytes, then calls
// finish so that a stream cut short is reported. The last slice may be shorter: a 12-byte body at
// 5 gives 5, 5 and 2. An empty body skips the loop and goes straight to finish.
Decoded decodeAll(const std::string& value, const std::string& body, std::size_t pieceSize = 5) {
    Decoded decoded;
    ContentDecoderChain chain(value);
    // The output keeps every piece and always answers true, so the chain is never stopped early
    // here, and each decode call is expected to report that it goes on.
    const ContentDecoder::Output output = [&](std::string_view piece) {
        decoded.text += piece;
        return true;
    };
    // Only ContentDecodingFailure is caught. Any other exception leaves the helper, and the test
    // errors instead of recording a message.
    try {
        for (std::size_t at = 0; at < body.size(); at += pieceSize)
            EXPECT_TRUE(chain.decode(std::string_view(body).substr(at, pieceSize), output));
        chain.finish();
    } catch (const ContentDecodingFailure& failure) {
        decoded.failure = failure.what();
    }
    return decoded;
}

// Each value is first judged acceptable, then the body is decoded and must match. A list names
// codings in the order they were applied, so "gzip, br" pairs with brotli(gzip(text)) and the
// chain undoes br first, then gzip.
TEST(ContentDecoderChain, CodingsAreUndoneLastAppliedFirst) {
    const struct Case {
        std::string value;
        std::string body;
        bool changesBody;
    } cases[] = {
        {"gzip", gzip(text), true},
        {"x-gzip", gzip(text), true},
        {" GZip ", gzip(text), true},
        {"deflate", zlibDeflate(text), true},
        {"br", brotli(text), true},
        {"zstd", zstd(text), true},
        {"gzip, br", brotli(gzip(text)), true},
        {"zstd, deflate, gzip", gzip(zlibDeflate(zstd(text))), true},
        {"gzip, gzip", gzip(gzip(text)), true},
        {"gzip, gzip, gzip, gzip, gzip", gzip(gzip(gzip(gzip(gzip(text))))), true},
        {"identity, zstd, none", zstd(text), true},
        {"identity", text, false},
        {"", text, false},
    };
    for (const auto& c : cases) {
        // refusalOf is static: it judges the value alone, before any chain is built or any body is
        // seen.
        EXPECT_EQ(ContentDecoderChain::refusalOf(c.value), std::nullopt) << c.value;
        // "identity, zstd, none" still changes the body because of zstd. Only "identity" and the
        // empty value leave it as sent.
        EXPECT_EQ(ContentDecoderChain(c.value).changesBody(), c.changesBody) << c.value;
        const Decoded decoded = decodeAll(c.value, c.body);
        EXPECT_EQ(decoded.failure, std::nullopt) << c.value;
        EXPECT_EQ(decoded.text, text) << c.value;
    }
}

// An empty body never reaches decode, so finish alone must accept chains whose stages saw no
// bytes, including the two-stage "br, zstd".
TEST(ContentDecoderChain, AnEmptyBodyStaysEmpty) {
    for (const std::string value : {"gzip", "br, zstd", "identity"}) {
        const Decoded decoded = decodeAll(value, "");
        EXPECT_EQ(decoded.failure, std::nullopt) << value;
        EXPECT_EQ(decoded.text, "") << value;
    }
}

// A refusal quotes the value exactly as given. When more than five names are listed, it adds ": it
// names more than 5 codings", and identity counts toward that limit.
TEST(ContentDecoderChain, AValueThatCannotBeDecodedIsRefusedBeforeAnyDecoding) {
    const struct Case {
        std::string value;
        std::optional<std::string> refusal;
    } cases[] = {
        {"compress", "The body's Content-Encoding \"compress\" cannot be decoded"},
        {"gzip, compress", "The body's Content-Encoding \"gzip, compress\" cannot be decoded"},
        {"x-compress", "The body's Content-Encoding \"x-compress\" cannot be decoded"},
        {"gzip br", "The body's Content-Encoding \"gzip br\" cannot be decoded"},
        {"gzip, gzip, gzip, gzip, gzip, gzip",
         "The body's Content-Encoding \"gzip, gzip, gzip, gzip, gzip, gzip\" cannot be decoded: it names more than 5 codings"},
        {"identity, identity, identity, identity, identity, gzip",
         "The body's Content-Encoding \"identity, identity, identity, identity, identity, gzip\" cannot be decoded: it "
         "names more than 5 codings"},
        {"gzip, , , , , , br", std::nullopt},
    };
    // "gzip, , , , , , br" is not refused, so empty items between commas do not count toward the
    // five names.
    for (const auto& c : cases) EXPECT_EQ(ContentDecoderChain::refusalOf(c.value), c.refusal) << c.value;
}

// A failure names the header value without quotes and, after the colon, the words of the stage
// that failed. A cut gzip inside whole brotli blames gzip, while cut brotli blames br.
TEST(ContentDecoderChain, FailuresNameTheWholeValueAndTheStageThatFailed) {
    std::string spoiledGzip = gzip(text);
    spoiledGzip[spoiledGzip.size() - 6] ^= 0x55;  // its CRC-32
    // Twenty bytes keep the start of the gzip stream but lose its end, so only finish can tell the
    // stream stopped.
    const std::string cutGzip = gzip(text).substr(0, 20);
    const struct Case {
        std::string value;
        std::string body;
        std::string failure;
    } cases[] = {
        {"gzip", cutGzip, "The body's gzip encoding could not be decoded: the gzip stream stops before its end"},
        {"gzip", spoiledGzip, "The body's gzip encoding could not be decoded: incorrect data check"},
        {"gzip", gzip(text) + "junk", "The body's gzip encoding could not be decoded: bytes follow the end of the gzip stream"},
        {"x-gzip", cutGzip, "The body's x-gzip encoding could not be decoded: the gzip stream stops before its end"},
        {"gzip, br", brotli(cutGzip),
         "The body's gzip, br encoding could not be decoded: the gzip stream stops before its end"},
        {"gzip, br", brotli(spoiledGzip), "The body's gzip, br encoding could not be decoded: gzip: incorrect data check"},
        {"gzip, br", brotli(gzip(text)).substr(0, 10),
         "The body's gzip, br encoding could not be decoded: the br stream stops before its end"},
        {"gzip, br", gzip(text), "The body's gzip, br encoding could not be decoded: the br data is malformed"},
        {"deflate, zstd", zstd(zlibDeflate(text)) + "zz",
         "The body's deflate, zstd encoding could not be decoded: bytes follow the end of the zstd stream"},
        {"deflate, zstd", zstd(zlibDeflate(text) + "zz"),
         "The body's deflate, zstd encoding could not be decoded: bytes follow the end of the deflate stream"},
        {"identity, zstd", "not zstd at all", "The body's identity, zstd encoding could not be decoded: Unknown frame descriptor"},
        {"zstd, gzip", gzip(""), "The body's zstd, gzip encoding could not be decoded: the zstd stream stops before its end"},
    };
    // The default five-byte pieces are used, so each failure must surface the same way when the
    // body arrives in small slices.
    for (const auto& c : cases) EXPECT_EQ(decodeAll(c.value, c.body).failure, c.failure) << c.value;
}

// What the output does is not turned into a ContentDecodingFailure: its exception reaches the
// caller as runtime_error, and its false answer makes decode return false.
TEST(ContentDecoderChain, WhatTheOutputThrowsOrAnswersPassesUnchanged) {
    ContentDecoderChain chain("br, gzip");
    const std::string body = gzip(brotli(text));
    EXPECT_THROW(chain.decode(body, [](std::string_view) -> bool { throw std::runtime_error("disk full"); }),
                 std::runtime_error);
    // A fresh chain is used, since the first one's decode was ended by an exception.
    ContentDecoderChain stopping("br, gzip");
    std::string seen;
    EXPECT_FALSE(stopping.decode(body, [&](std::string_view piece) {
        seen += piece;
        return false;
    }));
    // At least one piece reached the output before it answered false.
    EXPECT_FALSE(seen.empty());
}

}  // namespace
