/*
 * Builds encoded response bodies with zlib, brotli and zstd for decoding tests. gzip, zlib and raw
 * deflate bodies share one helper that picks the wrapper by window bits and compresses in a single
 * call. gzipFlushedAfterEach streams the parts through one deflate state and records where each
 * sync flush ends. gzipOfZeros repeats one compressed MiB inside a hand-written gzip wrapper.
 */
#include "tests/support/BodyEncodings.h"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace BodyEncodings {

namespace {

// windowBits 15 writes a zlib stream, 15 + 16 a gzip one.
std::string deflated(const std::string& data, int level, int windowBits) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // Sized by deflateBound so the single Z_FINISH call has room for the whole stream; with less
    // room, deflate would not reach Z_STREAM_END and the check below would throw.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Checked only after deflateEnd, so the stream's memory is released on the throwing path too.
    if (result != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return out;
}

}  // namespace

std::string gzip(const std::string& data, int level) { return deflated(data, level, 15 + 16); }

FlushedGzip gzipFlushedAfterEach(const std::vector<std::string>& parts) {
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    FlushedGzip flushed;
    std::string piece(1 << 16, '\0');
    const auto run = [&](const std::string& input, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream.avail_in = static_cast<uInt>(input.size());
        int result;
        // A full window means deflate may hold more output, so the loop goes round again; with
        // Z_FINISH it also repeats until Z_STREAM_END. A part compressing to 150 KiB takes three
        // passes: 64, 64 and 22 KiB.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(piece.data());
            stream.avail_out = static_cast<uInt>(piece.size());
            result = deflate(&stream, flush);
            flushed.bytes.append(piece.data(), piece.size() - stream.avail_out);
        } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    };
    for (const auto& part : parts) {
        run(part, Z_SYNC_FLUSH);
        // Taken after the sync flush, so the offset ends on a byte boundary that completes every
        // part so far; the first offset also covers the gzip header.
        flushed.partEnds.push_back(flushed.bytes.size());
    }
    // Empty input with Z_FINISH adds the last block and the gzip trailer past the final offset.
    run({}, Z_FINISH);
    deflateEnd(&stream);
    return flushed;
}

std::string gzipOfZeros(std::size_t mebibytes) {
    // Raw deflate of a MiB of zeros, fully flushed: blocks that refer to nothing before them, so
    // that copies of them one after another decode to as many MiB.
    const std::string zeros(1 << 20, '\0');
    z_stream stream{};
    // Negative window bits give raw deflate with no wrapper, since the gzip header and trailer are
    // written by hand below.
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string block(deflateBound(&stream, zeros.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(zeros.size());
    stream.next_out = reinterpret_cast<Bytef*>(block.data());
    stream.avail_out = static_cast<uInt>(block.size());
    const int result = deflate(&stream, Z_FULL_FLUSH);
    block.resize(block.size() - stream.avail_out);
    deflateEnd(&stream);
    // Anything but Z_OK with all input taken means the block is incomplete and cannot be repeated.
    if (result != Z_OK || stream.avail_in != 0) throw std::runtime_error("deflate did not flush");

    // CRC of one MiB of zeros, computed once; crc32_combine then extends the running CRC by one
    // such MiB per copy.
    const uLong zerosCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    uLong crc = crc32(0, nullptr, 0);
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10);
    out.reserve(out.size() + block.size() * mebibytes + 10);
    for (std::size_t i = 0; i < mebibytes; ++i) {
        out += block;
        crc = crc32_combine(crc, zerosCrc, static_cast<z_off_t>(zeros.size()));
    }
    out += std::string("\x03\x00", 2);  // an empty last block
    // The gzip size field keeps the length modulo 2^32: 4096 MiB gives 0 and 4097 MiB gives
    // 1048576.
    const uLong length = static_cast<uLong>((std::uint64_t(mebibytes) << 20) & 0xffffffffu);
    for (const uLong word : {crc, length})
        for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((word >> shift) & 0xff);
    return out;
}

std::string zlibDeflate(const std::string& data) { return deflated(data, 6, 15); }

std::string rawDeflate(const std::string& data) { return deflated(data, 6, -15); }

std::string brotli(const std::string& data, int quality) {
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        throw std::runtime_error("brotli encoding failed");
    out.resize(size);
    return out;
}

std::string zstd(const std::string& data, bool checksum) {
    std::unique_ptr<ZSTD_CCtx, std::size_t (*)(ZSTD_CCtx*)> context(ZSTD_createCCtx(), &ZSTD_freeCCtx);
    if (!context) throw std::runtime_error("ZSTD_createCCtx failed");
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, 3);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, checksum ? 1 : 0);
    std::string out(ZSTD_compressBound(data.size()), '\0');
    const std::size_t size = ZSTD_compress2(context.get(), out.data(), out.size(), data.data(), data.size());
    if (ZSTD_isError(size)) throw std::runtime_error(ZSTD_getErrorName(size));
    out.resize(size);
    return out;
}

std::string zstdSkippableFrame(const std::string& data) {
    std::string frame;
    // The first skippable magic number, then the payload length, each as four bytes least
    // significant first; a decoder skips that many bytes.
    for (const std::uint32_t word : {std::uint32_t(ZSTD_MAGIC_SKIPPABLE_START), std::uint32_t(data.size())})
        for (int shift = 0; shift < 32; shift += 8) frame += static_cast<char>((word >> shift) & 0xff);
    return frame + data;
}

std::set<std::string> namesOfList(const std::string& list) {
    std::set<std::string> names;
    std::size_t start = 0;
    // end starts at 0 only so the loop runs; each pass starts past the last comma. For " gzip,
    // ,br, gzip" the blank piece trims to empty and is dropped, and the repeated gzip collapses,
    // giving {br, gzip}.
    for (std::size_t end = 0; end != std::string::npos; start = end + 1) {
        end = list.find(',', start);
        std::string name = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        if (!name.empty()) names.insert(name);
    }
    return names;
}

}  // namespace BodyEncodings
