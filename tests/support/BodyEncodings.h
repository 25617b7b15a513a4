#pragma once
// Bodies in the content encodings HTTP servers send, made with the
// encoders' own libraries, for tests of what a download decodes.

#include <set>
#include <string>

namespace BodyEncodings {

// RFC 1952, as zlib writes it (the same bytes for the same input and level).
std::string gzip(const std::string& data, int level = 6);
// RFC 1950: what "deflate" names in HTTP.
std::string zlibDeflate(const std::string& data);
// RFC 1951 without a wrapper, which some servers send as "deflate".
std::string rawDeflate(const std::string& data);
std::string brotli(const std::string& data);
// One frame; with a checksum of its content when asked.
std::string zstd(const std::string& data, bool checksum = false);
// A skippable zstd frame holding the bytes.
std::string zstdSkippableFrame(const std::string& data);

// The names of a comma-separated header list (such as an Accept-Encoding), without their blanks.
std::set<std::string> namesOfList(const std::string& list);

}  // namespace BodyEncodings
