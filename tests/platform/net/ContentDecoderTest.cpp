// Each coding's decoder on its own: whole streams in pieces of any size,
// streams that stop before their end, bytes after the end, gzip members
// and zstd frames one after another, raw deflate, bad data in the
// library's words, bounded pieces, and an output that stops the decoding.
#include "platform/net/BrotliDecoder.h"
#include "platform/net/DeflateDecoder.h"
#include "platform/net/GzipDecoder.h"
#include "platform/net/ZstdDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "tests/support/BodyEncodings.h"

namespace {

using Maker = std::function<std::unique_ptr<ContentDecoder>()>;

// Numbered lines: text that compresses well but not to nothing, over several output pieces.
std::string report() {
    // Each line carries its own number, so a piece that is dropped, repeated or reordered in
    // decoding changes the text and fails the comparison.
    std::string text;
    for (int line = 0; text.size() < 300'000; ++line) text += "line " + std::to_string(line) + " of the stock report\n";
    return text;
}

// largestPiece is the biggest single piece the output received; the tests hold it to
// ContentDecoder::outputPieceSize.
struct Decoded {
    std::string text;
    std::size_t largestPiece = 0;
    std::optional<std::string> failure;  // the decoder's words
};

// Feeds the bytes in pieces of `pieceSize`, then finishes.
Decoded decodeAll(const Maker& make, const std::string& bytes, std::size_t pieceSize) {
    // make gives a new decoder on each call, so no state carries over between runs within one
    // test.
    Decoded decoded;
    const auto decoder = make();
    const ContentDecoder::Output output = [&](std::string_view piece) {
        decoded.text += piece;
        decoded.largestPiece = std::max(decoded.largestPiece, piece.size());
        return true;
    };
    try {
        // An empty input skips the loop, and finish must then report the stream as stopping before
        // its end, as the kept = 0 case below expects.
        for (std::size_t at = 0; at < bytes.size(); at += pieceSize)
            EXPECT_TRUE(decoder->decode(std::string_view(bytes).substr(at, pieceSize), output));
        decoder->finish();
    } catch (const ContentDecodingFailure& failure) {
        decoded.failure = failure.what();
    }
    return decoded;
}

// One coding under test: the name that coding() returns and that its messages use, a factory for
// its decoder, and the test-support encoder that makes its input.
struct Coding {
    std::string name;
    Maker make;
    std::function<std::string(const std::string&)> encode;
};

// deflate's encoder fits the one-argument signature directly. The others are wrapped, so encoders
// that take more parameters, as zstd does with its second argument, still fit.
const Coding codings[] = {
    {"gzip", makeGzipDecoder, [](const std::string& text) { return BodyEncodings::gzip(text); }},
    {"deflate", makeDeflateDecoder, BodyEncodings::zlibDeflate},
    {"br", makeBrotliDecoder, [](const std::string& text) { return BodyEncodings::brotli(text); }},
    {"zstd", makeZstdDecoder, [](const std::string& text) { return BodyEncodings::zstd(text); }},
};

// Each test below runs once per entry of codings; the instantiation names each run after the
// coding.
class EachCoding : public testing::TestWithParam<Coding> {};

TEST_P(EachCoding, AWholeStreamDecodesInPiecesOfAnySizeAndNoPieceIsLarge) {
    const Coding& coding = GetParam();
    const std::string text = report();
    const std::string encoded = coding.encode(text);
    // Pieces of 1 and 7 bytes put every header, block and trailer boundary in mid-piece, while
    // encoded.size() hands the whole stream over in one call.
    for (const std::size_t pieceSize : {std::size_t(1), std::size_t(7), std::size_t(16384), encoded.size()}) {
        const Decoded decoded = decodeAll(coding.make, encoded, pieceSize);
        EXPECT_EQ(decoded.failure, std::nullopt) << pieceSize;
        EXPECT_TRUE(decoded.text == text) << pieceSize;
        // Output pieces stay bounded however large the input piece is, even when the whole stream
        // arrives in a single decode call.
        EXPECT_LE(decoded.largestPiece, ContentDecoder::outputPieceSize) << pieceSize;
    }
    // For deflate, coding() is "deflate" even though the input carries the zlib wrapper.
    EXPECT_EQ(coding.make()->coding(), coding.name);
}

TEST_P(EachCoding, AStreamThatStopsBeforeItsEndIsRefusedWhereverItStops) {
    const Coding& coding = GetParam();
    const std::string encoded = coding.encode(report());
    // The message is the same wherever the cut falls: at zero bytes, one byte, half, or one byte
    // short of the end.
    const std::string stops = "the " + coding.name + " stream stops before its end";
    for (const std::size_t kept : {std::size_t(0), std::size_t(1), encoded.size() / 2, encoded.size() - 1}) {
        for (const std::size_t pieceSize : {std::size_t(1), std::size_t(4096)}) {
            // Byte-at-a-time feeding is tried only on prefixes of at most 20000 bytes; larger
            // prefixes are fed in 4096-byte pieces only.
            if (kept > 20000 && pieceSize == 1) continue;
            EXPECT_EQ(decodeAll(coding.make, encoded.substr(0, kept), pieceSize).failure, stops)
                << kept << " of " << encoded.size() << " bytes, pieces of " << pieceSize;
        }
    }
}

TEST_P(EachCoding, BytesAfterTheEndAreRefused) {
    const Coding& coding = GetParam();
    const std::string encoded = coding.encode("a short body");
    const std::string follow = "bytes follow the end of the " + coding.name + " stream";
    // std::string("\0", 1) is needed because building from a plain "\0" literal would stop at the
    // zero and give an empty string.
    for (const std::string& after : {std::string("\0", 1), std::string("junk after the end"), std::string(40, '\0')}) {
        for (const std::size_t pieceSize : {std::size_t(1), std::size_t(4096)}) {
            EXPECT_EQ(decodeAll(coding.make, encoded + after, pieceSize).failure, follow)
                << after.size() << " bytes after, pieces of " << pieceSize;
        }
    }
}

TEST_P(EachCoding, AnOutputThatStopsEndsTheDecodingAtItsFirstPiece) {
    // Zeros: one piece of input decodes to many of output.
    const std::string encoded = GetParam().encode(std::string(8 << 20, '\0'));
    const auto decoder = GetParam().make();
    std::size_t pieces = 0, bytes = 0;
    // The whole stream goes in one call, so nothing but the output's false answer can end the
    // decoding after the first piece.
    const bool goesOn = decoder->decode(encoded, [&](std::string_view piece) {
        ++pieces;
        bytes += piece.size();
        return false;
    });
    EXPECT_FALSE(goesOn);
    // Exactly one piece: once the output answered false, the decoder called it no more.
    EXPECT_EQ(pieces, 1u);
    EXPECT_LE(bytes, ContentDecoder::outputPieceSize);
}

// Each test name ends in the coding name, for example
// Codings/EachCoding.BytesAfterTheEndAreRefused/gzip.
INSTANTIATE_TEST_SUITE_P(Codings, EachCoding, testing::ValuesIn(codings),
                         [](const auto& info) { return info.param.name; });

// Members and frames placed back to back decode as one body. A member that decodes to nothing and
// zstd skippable frames add no output and do not end the stream.
TEST(ContentDecoder, GzipMembersAndZstdFramesOneAfterAnotherDecodeWhole) {
    const std::string first = report();
    const std::string second = "and a second part\n";
    // The payload of a skippable frame never reaches the output; the expected text holds only the
    // two regular frames.
    const std::string skipped = BodyEncodings::zstdSkippableFrame("metadata of no account");
    const struct Case {
        std::string name;
        Maker make;
        std::string encoded;
        std::string text;
    } cases[] = {
        {"two gzip members", makeGzipDecoder, BodyEncodings::gzip(first) + BodyEncodings::gzip(second), first + second},
        {"three gzip members, one empty", makeGzipDecoder,
         BodyEncodings::gzip(second) + BodyEncodings::gzip("") + BodyEncodings::gzip(second), second + second},
        {"two zstd frames", makeZstdDecoder, BodyEncodings::zstd(first) + BodyEncodings::zstd(second, true),
         first + second},
        {"zstd frames around skippable ones", makeZstdDecoder,
         skipped + BodyEncodings::zstd(second) + skipped + BodyEncodings::zstd(second) + skipped, second + second},
    };
    for (const auto& c : cases) {
        for (const std::size_t pieceSize : {std::size_t(1), std::size_t(3), std::size_t(65536)}) {
            const Decoded decoded = decodeAll(c.make, c.encoded, pieceSize);
            EXPECT_EQ(decoded.failure, std::nullopt) << c.name << ", pieces of " << pieceSize;
            EXPECT_TRUE(decoded.text == c.text) << c.name << ", pieces of " << pieceSize;
        }
    }
}

// gzipOfZeros(64) must decode to 64 << 20 bytes, that is 67108864 zeros, while its encoded form
// stays under 100000 bytes.
TEST(ContentDecoder, AGzipBombDecodesInBoundedPieces) {
    const std::string bomb = BodyEncodings::gzipOfZeros(64);
    EXPECT_LT(bomb.size(), 100'000u);
    std::size_t bytes = 0, largest = 0;
    bool onlyZeros = true;
    const auto decoder = makeGzipDecoder();
    EXPECT_TRUE(decoder->decode(bomb, [&](std::string_view piece) {
        bytes += piece.size();
        largest = std::max(largest, piece.size());
        onlyZeros = onlyZeros && piece.find_first_not_of('\0') == std::string_view::npos;
        return true;
    }));
    // finish accepts the stream once all of its bytes have gone through decode.
    EXPECT_NO_THROW(decoder->finish());
    EXPECT_EQ(bytes, std::size_t(64) << 20);
    EXPECT_TRUE(onlyZeros);
    EXPECT_LE(largest, ContentDecoder::outputPieceSize);
}

// What follows a complete member or frame is read as the start of another. One leftover gzip byte,
// three zstd bytes or a gzip member count as bytes after the end, while five bytes of a gzip
// header, or a whole member or frame missing its tail, count as a stream cut short.
TEST(ContentDecoder, WhatFollowsAMemberOrFrameMustBeginAnother) {
    const std::string gzipped = BodyEncodings::gzip("body");
    const std::string zstded = BodyEncodings::zstd("body");
    const struct Case {
        std::string name;
        Maker make;
        std::string encoded;
        std::string failure;
    } cases[] = {
        {"gzip, then the first byte of a member only", makeGzipDecoder, gzipped + "\x1f",
         "bytes follow the end of the gzip stream"},
        {"gzip, then a member cut inside its header", makeGzipDecoder, gzipped + gzipped.substr(0, 5),
         "the gzip stream stops before its end"},
        {"gzip, then a member without its trailer", makeGzipDecoder, gzipped + gzipped.substr(0, gzipped.size() - 8),
         "the gzip stream stops before its end"},
        {"zstd, then three bytes of a frame's magic", makeZstdDecoder, zstded + zstded.substr(0, 3),
         "bytes follow the end of the zstd stream"},
        {"zstd, then a cut frame", makeZstdDecoder, zstded + zstded.substr(0, zstded.size() - 1),
         "the zstd stream stops before its end"},
        {"zstd, then a gzip member", makeZstdDecoder, zstded + gzipped, "bytes follow the end of the zstd stream"},
    };
    for (const auto& c : cases) {
        for (const std::size_t pieceSize : {std::size_t(1), std::size_t(4096)})
            EXPECT_EQ(decodeAll(c.make, c.encoded, pieceSize).failure, c.failure) << c.name << ", pieces of " << pieceSize;
    }
}

// A deflate body without the zlib wrapper still decodes, and gives the same cut-short and
// trailing-bytes messages.
TEST(ContentDecoder, DeflateWithoutItsZlibWrapperIsReadAsRawDeflate) {
    const std::string text = report();
    const std::string raw = BodyEncodings::rawDeflate(text);
    for (const std::size_t pieceSize : {std::size_t(1), std::size_t(16384)}) {
        const Decoded decoded = decodeAll(makeDeflateDecoder, raw, pieceSize);
        EXPECT_EQ(decoded.failure, std::nullopt) << pieceSize;
        EXPECT_TRUE(decoded.text == text) << pieceSize;
        EXPECT_EQ(decodeAll(makeDeflateDecoder, raw.substr(0, raw.size() / 2), pieceSize).failure,
                  "the deflate stream stops before its end");
        EXPECT_EQ(decodeAll(makeDeflateDecoder, raw + "tail", pieceSize).failure,
                  "bytes follow the end of the deflate stream");
    }
    // A zlib stream that fails after decoding something is not read again.
    std::string spoiled = BodyEncodings::zlibDeflate(text);
    // size() - 2 falls inside the last four bytes, where the zlib checksum sits, so the data
    // decodes and only the check fails.
    spoiled[spoiled.size() - 2] ^= 0x55;
    EXPECT_EQ(decodeAll(makeDeflateDecoder, spoiled, 4096).failure, "incorrect data check");
}

TEST(ContentDecoder, BadDataIsRefusedInTheDecodersOwnWords) {
    const std::string text = report();
    // Flips one byte counted from the end; fromEnd 1 is the last byte.
    const auto spoiledAt = [](std::string bytes, std::size_t fromEnd) {
        bytes[bytes.size() - fromEnd] ^= 0x55;
        return bytes;
    };
    // Kept by name so that spoiledAt can count from its size: brotli.size() - 3 from the end is
    // the byte at index 3 from the start.
    const std::string brotli = BodyEncodings::brotli(text);
    // A gzip member ends with its CRC-32 and then its length, four bytes each, so 6 from the end
    // lies in the CRC and 2 from the end in the length.
    const struct Case {
        std::string name;
        Maker make;
        std::string encoded;
        std::string failure;
    } cases[] = {
        {"gzip, its CRC-32 wrong", makeGzipDecoder, spoiledAt(BodyEncodings::gzip(text), 6), "incorrect data check"},
        {"gzip, its length wrong", makeGzipDecoder, spoiledAt(BodyEncodings::gzip(text), 2), "incorrect length check"},
        {"gzip, no gzip header", makeGzipDecoder, "plain text, not gzip", "incorrect header check"},
        {"zstd, its checksum wrong", makeZstdDecoder, spoiledAt(BodyEncodings::zstd(text, true), 1),
         "Restored data doesn't match checksum"},
        {"zstd, no frame", makeZstdDecoder, "plain text, not zstd", "Unknown frame descriptor"},
        {"br, a spoiled stream", makeBrotliDecoder, spoiledAt(brotli, brotli.size() - 3),
         "the br data is malformed"},
        {"br, no br stream", makeBrotliDecoder, "plain text, not br", "the br data is malformed"},
    };
    // The zlib and zstd failures keep their libraries' own words, while both brotli cases read
    // only "the br data is malformed".
    for (const auto& c : cases) EXPECT_EQ(decodeAll(c.make, c.encoded, 4096).failure, c.failure) << c.name;
}

}  // namespace
