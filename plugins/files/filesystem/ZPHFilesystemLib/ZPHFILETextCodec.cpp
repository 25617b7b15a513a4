/*
 * Encodes UTF-8 text as ASCII, UTF-8 or little-endian UTF-16 bytes, and decodes bytes back into
 * UTF-8, using ICU macros for each character. encodeText keeps no state. ZPHFILETextDecoder keeps
 * carried_ bytes and the UTF-16 byte order between decode calls, so pieces must come in file
 * order, and isComplete must be checked after the last one. decodeText runs one decoder over a
 * whole buffer, so a trailing partial character is refused.
 */
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILETextCodec.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <algorithm>
#include <utility>

#include "platform/values/Utf8Text.h"

namespace {

void appendUtf8(UChar32 c, std::string& out) {
    char buffer[4];
    std::int32_t length = 0;
    // Writes one to four bytes with no bounds check; no code point up to U+10FFFF needs more than
    // the four in buffer.
    U8_APPEND_UNSAFE(buffer, length, c);
    out.append(buffer, static_cast<std::size_t>(length));
}

void appendUtf16Unit(std::uint16_t unit, std::string& out) {
    // Low byte first, so unit 0x00E9 is written as E9 00, matching the FF FE mark.
    out.push_back(static_cast<char>(unit & 0xff));
    out.push_back(static_cast<char>(unit >> 8));
}

}  // namespace

std::optional<std::string> encodeText(std::string_view text, ZPHFILEStringEncoding encoding,
                                      bool withByteOrderMark) {
    switch (encoding) {
    case ZPHFILEStringEncoding::ascii:
        // ASCII text is its own bytes; any byte from 0x80 on stops the prefix short of the full
        // size.
        if (Utf8::asciiPrefixLength(text) != text.size()) return std::nullopt;
        return std::string(text);
    // A validation pass: well-formed text comes back unchanged, and no byte-order mark is ever
    // written for UTF-8.
    case ZPHFILEStringEncoding::utf8: return decodeText(std::string(text), ZPHFILEStringEncoding::utf8);
    case ZPHFILEStringEncoding::utf16: {
        std::string out;
        // Each UTF-8 byte yields at most two UTF-16 bytes (a 1-byte character gives 2, a 4-byte
        // one gives 4), plus 2 for the mark.
        out.reserve(2 * text.size() + 2);
        if (withByteOrderMark) out += "\xFF\xFE";
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        const auto size = static_cast<std::ptrdiff_t>(text.size());
        for (std::ptrdiff_t i = 0; i < size;) {
            UChar32 c = 0;
            // Moves i past one character; c is negative for an ill-formed or cut-off sequence.
            U8_NEXT(bytes, i, size, c);
            if (c < 0) return std::nullopt;
            // A supplementary character becomes a surrogate pair, e.g. U+1F600 gives D83D then
            // DE00, written as 3D D8 00 DE.
            if (U_IS_BMP(c)) {
                appendUtf16Unit(static_cast<std::uint16_t>(c), out);
            } else {
                appendUtf16Unit(U16_LEAD(c), out);
                appendUtf16Unit(U16_TRAIL(c), out);
            }
        }
        return out;
    }
    }
    return std::nullopt;
}

std::optional<std::string> ZPHFILETextDecoder::decode(std::string piece) {
    switch (encoding_) {
    case ZPHFILEStringEncoding::ascii:
        // Since each ASCII character is one byte, nothing is ever carried for this encoding.
        if (Utf8::asciiPrefixLength(piece) != piece.size()) return std::nullopt;
        return piece;
    case ZPHFILEStringEncoding::utf8: return decodeUtf8(std::move(piece));
    case ZPHFILEStringEncoding::utf16: return decodeUtf16(piece);
    }
    return std::nullopt;
}

std::optional<std::string> ZPHFILETextDecoder::decodeUtf8(std::string piece) {
    using Kind = Utf8::Character::Kind;
    std::size_t start = 0;
    std::string completed;  // the carried character, once this piece completes it
    if (!carried_.empty()) {
        const auto lead = static_cast<std::uint8_t>(carried_[0]);
        // The lead byte tells how many bytes the carried character still needs. For example,
        // carried E2 82 needs 1 + 2 - 2 = 1 more byte. Capping at the piece size lets a too-short
        // piece be taken whole.
        start = std::min<std::size_t>(1 + U8_COUNT_TRAIL_BYTES(lead) - carried_.size(), piece.size());
        carried_.append(piece, 0, start);
        switch (Utf8::first(carried_).kind) {
        case Kind::illFormed: return std::nullopt;
        // carried_ took the whole piece and stays for the next one.
        case Kind::truncated: return std::string();  // the piece was that short
        case Kind::wellFormed: completed = std::exchange(carried_, {}); break;
        }
    }
    const std::string_view bytes(piece);
    // end counts from the start of the piece, past the bytes that went to the carried character.
    const std::size_t end = start + Utf8::wellFormedPrefixLength(bytes.substr(start));
    if (end < bytes.size()) {
        // Only a character cut off by the end of the piece is kept for later; anything else after
        // the valid prefix is refused.
        if (Utf8::first(bytes.substr(end)).kind != Kind::truncated) return std::nullopt;
        carried_.assign(bytes.substr(end));
    }
    piece.resize(end);
    // The bytes the carried character took are swapped for the whole character: carried E2 82 and
    // piece AC 41 give E2 82 AC 41.
    piece.replace(0, start, completed);
    return piece;
}

std::optional<std::string> ZPHFILETextDecoder::decodeUtf16(std::string_view piece) {
    std::string out;
    std::size_t i = 0;
    // A carried start takes bytes one at a time until it forms whole units.
    while (!carried_.empty() && i < piece.size()) {
        // Feeding one byte at a time lets carried_ (at most 3 bytes) finish a unit or pair without
        // copying the piece.
        carried_.push_back(piece[i++]);
        auto used = decodeUtf16Units(carried_, out);
        if (!used) return std::nullopt;
        carried_.erase(0, *used);
    }
    // The piece ran out before the carry formed a whole unit, so only the text decoded so far is
    // returned.
    if (!carried_.empty()) return out;
    // With the carry empty, the rest decodes in one pass; an odd last byte or a lead surrogate
    // without its trail becomes the new carry.
    auto used = decodeUtf16Units(piece.substr(i), out);
    if (!used) return std::nullopt;
    carried_.assign(piece.substr(i + *used));
    return out;
}

std::optional<std::size_t> ZPHFILETextDecoder::decodeUtf16Units(std::string_view bytes, std::string& out) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    if (!byteOrderKnown_) {
        // With fewer than two bytes the mark cannot be judged, so nothing is used and the byte is
        // carried.
        if (size < 2) return 0;
        byteOrderKnown_ = true;
        // FE FF 00 41 sets big-endian, skips the mark and reads 0x0041. With no mark the order
        // stays little-endian and the first two bytes are text.
        if (data[0] == 0xFE && data[1] == 0xFF) bigEndian_ = true;
        if ((data[0] == 0xFF && data[1] == 0xFE) || bigEndian_) i = 2;  // the mark is no text
    }
    auto unitAt = [&](std::size_t at) -> std::uint16_t {
        return bigEndian_ ? static_cast<std::uint16_t>(data[at] << 8 | data[at + 1])
                          : static_cast<std::uint16_t>(data[at + 1] << 8 | data[at]);
    };
    // Two bytes give at most three UTF-8 bytes, and a 4-byte pair gives four.
    out.reserve(out.size() + size / 2 * 3);
    while (i + 2 <= size) {
        const std::uint16_t unit = unitAt(i);
        if (U16_IS_SINGLE(unit)) {
            appendUtf8(unit, out);
            i += 2;
        } else if (U16_IS_LEAD(unit)) {
            // Breaking leaves i at the lead, so the caller carries the lead and whatever follows
            // it.
            if (i + 4 > size) break;  // its trail may come with the next piece
            const std::uint16_t trail = unitAt(i + 2);
            if (!U16_IS_TRAIL(trail)) return std::nullopt;
            appendUtf8(U16_GET_SUPPLEMENTARY(unit, trail), out);
            i += 4;
        } else {
            return std::nullopt;  // a trail surrogate without its lead
        }
    }
    // May be less than size: an odd last byte or an unfinished pair is left for the caller.
    return i;
}

std::optional<std::string> decodeText(std::string bytes, ZPHFILEStringEncoding encoding) {
    ZPHFILETextDecoder decoder(encoding);
    auto text = decoder.decode(std::move(bytes));
    // Anything still carried means the buffer ended inside a character.
    if (!text || !decoder.isComplete()) return std::nullopt;
    return text;
}
