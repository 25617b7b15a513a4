#pragma once
// The content encoding of an answer's body, read from its header lines as
// the final answer gives it, and judged against what libcurl decodes.

#include <string>
#include <string_view>

namespace ContentEncoding {

// Whether libcurl, as built here, decodes a body of that encoding (one name,
// compared without case): "deflate", "gzip" and "x-gzip" with zlib, "br" and
// "zstd" with their libraries, and "identity" (or libcurl's "none"), which
// leave the body as it is.
bool isDecodable(std::string_view name);
// Whether the name leaves the body as it is.
bool isIdentity(std::string_view name);

// The header's value (a comma-separated list, read as libcurl reads it: blanks
// around each name, empty names skipped).
bool namesUndecodable(std::string_view value);
// Whether the body as sent differs from the body as decoded.
bool changesBody(std::string_view value);

// The failures of a body that cannot be decoded, in the words the downloads
// answer with.
std::string undecodableFailure(std::string_view value);
std::string decodingFailure(std::string_view value, std::string_view engineMessage);

// Follows an answer's header lines: each status line (a redirect, an interim
// "100 Continue", the final answer) starts over, so after the transfer the
// value is the final answer's. Several Content-Encoding lines join with ", ".
class HeaderWatch {
public:
    void noteLine(std::string_view line);
    // Empty when the answer named no encoding.
    const std::string& value() const { return value_; }

private:
    std::string value_;
};

}  // namespace ContentEncoding
