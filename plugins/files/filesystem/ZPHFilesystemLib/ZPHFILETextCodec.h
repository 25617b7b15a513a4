#pragma once
// Text in the encodings files are kept in, and UTF-8 text in memory. Every
// codec is strict: a byte or character the encoding cannot hold is refused,
// never replaced.
//
//   ascii  7-bit ASCII; any byte from 0x80 on is refused.
//   utf8   well-formed UTF-8 only (no overlong forms, no surrogates, nothing
//          above U+10FFFF).
//   utf16  written little-endian behind the byte-order mark FF FE; read by
//          its mark (FF FE little-endian, FE FF big-endian, the mark dropped)
//          and, without a mark, as little-endian. Unpaired surrogates are refused.

#include <optional>
#include <string>
#include <string_view>

#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEModels.h"

// The bytes of `text` (UTF-8) in the encoding, with the byte-order mark in
// front for utf16 when `withByteOrderMark`; nothing when the text is no
// well-formed UTF-8 or holds a character the encoding cannot express.
std::optional<std::string> encodeText(std::string_view text, ZPHFILEStringEncoding encoding,
                                      bool withByteOrderMark = true);

// Decodes bytes that arrive in pieces (a file read in chunks): a character
// split between two pieces is carried into the next, so each piece gives the
// text of the characters it completes, possibly none.
class ZPHFILETextDecoder {
public:
    explicit ZPHFILETextDecoder(ZPHFILEStringEncoding encoding) : encoding_(encoding) {}

    // The text of the characters the piece completes (UTF-8 and ASCII pieces
    // are checked in place and become the text); nothing when the bytes are
    // invalid in the encoding (the decoder is then of no further use).
    std::optional<std::string> decode(std::string piece);
    // True when no character was left incomplete by the last piece.
    bool isComplete() const { return carried_.empty(); }

private:
    std::optional<std::string> decodeUtf8(std::string piece);
    std::optional<std::string> decodeUtf16(std::string_view piece);
    // Whole UTF-16 units of `bytes` into `out`; the number of bytes used, or
    // nothing on an unpaired surrogate.
    std::optional<std::size_t> decodeUtf16Units(std::string_view bytes, std::string& out);

    ZPHFILEStringEncoding encoding_;
    std::string carried_;  // the start of a split character (at most 3 bytes)
    bool byteOrderKnown_ = false;
    bool bigEndian_ = false;
};

// The text of the whole of `bytes`; nothing when they do not decode or end
// inside a character.
std::optional<std::string> decodeText(std::string bytes, ZPHFILEStringEncoding encoding);
