#pragma once
// The content encoding of an answer's body, read from its header lines as
// the final answer gives it, the codings the program decodes
// (ContentDecoderChain.h), and the words the downloads answer with when a
// body cannot be decoded.

#include <string>
#include <string_view>
#include <vector>

namespace ContentEncoding {

// What a request asks for: every coding the program decodes.
inline constexpr std::string_view acceptedCodings = "deflate, gzip, br, zstd";
// At most this many names in one answer's Content-Encoding ("identity" counts).
inline constexpr std::size_t maxCodings = 5;

// The names of the header's value, a comma-separated list: blanks around
// each name dropped, empty names skipped.
std::vector<std::string_view> namesOf(std::string_view value);

// Whether the program decodes a body of that coding (one name, compared
// without case): "deflate", "gzip", "x-gzip", "br", "zstd", and "identity"
// (or "none"), which leave the body as it is.
bool isDecodable(std::string_view name);
// Whether the name leaves the body as it is.
bool isIdentity(std::string_view name);

// Whether some name of the value is one the program does not decode.
bool namesUndecodable(std::string_view value);
// Whether the body as sent differs from the body as decoded.
bool changesBody(std::string_view value);

// The failures of a body that cannot be decoded, naming the header's whole
// value: a coding the program does not decode, too many codings, and the
// cause a decoder gave.
std::string undecodableFailure(std::string_view value);
std::string tooManyCodingsFailure(std::string_view value);
std::string decodingFailure(std::string_view value, std::string_view cause);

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
