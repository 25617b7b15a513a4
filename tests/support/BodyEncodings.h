#pragma once
// Bodies in the content encodings HTTP servers send, made with the
// encoders' own libraries, for tests of what a download decodes.

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace BodyEncodings {

// RFC 1952, as zlib writes it (the same bytes for the same input and level).
std::string gzip(const std::string& data, int level = 6);
// One gzip member whose stream is flushed after each part: the bytes that
// end each part's flush, so that a cut at such a point decodes to exactly the
// parts before it (and is a stream that stops before its end).
struct FlushedGzip {
    std::string bytes;
    std::vector<std::size_t> partEnds;  // in `bytes`, where each part's flush ends
};
FlushedGzip gzipFlushedAfterEach(const std::vector<std::string>& parts);
// One gzip member of that many MiB of zeros (about a thousandth of it in
// size), made without compressing them all: a decompression bomb.
std::string gzipOfZeros(std::size_t mebibytes);
// RFC 1950: what "deflate" names in HTTP.
std::string zlibDeflate(const std::string& data);
// RFC 1951 without a wrapper, which some servers send as "deflate".
std::string rawDeflate(const std::string& data);
// Quality 0 to 11 (the default, the slowest).
std::string brotli(const std::string& data, int quality = 11);
// One frame; with a checksum of its content when asked.
std::string zstd(const std::string& data, bool checksum = false);
// A skippable zstd frame holding the bytes.
std::string zstdSkippableFrame(const std::string& data);

// The names of a comma-separated header list (such as an Accept-Encoding), without their blanks.
std::set<std::string> namesOfList(const std::string& list);

}  // namespace BodyEncodings
