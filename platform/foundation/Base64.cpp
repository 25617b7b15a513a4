/*
 * Converts between bytes and Base64 with OpenSSL's block functions. It reads a data URL by
 * splitting off the header and percent-decoding the rest, then Base64-decoding that rest only when
 * the header ends in ";base64".
 */
#include "platform/foundation/Base64.h"

#include <openssl/evp.h>

#include <cctype>

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Url.h"

std::string base64Encode(const std::vector<std::uint8_t>& bytes) {
    // Four characters for each started group of three bytes: 5 bytes give 4 * (7 / 3) = 8
    // characters, padding included.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(const std::string& input, bool acceptLineBreaks) {
    std::string text;
    for (char c : input)
        if (!acceptLineBreaks || (c != '\n' && c != '\r')) text.push_back(c);
    if (text.size() % 4 != 0) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' ||
                  (c == '=' && i >= text.size() - 2);
        if (!ok) return std::nullopt;
    }
    // Padding ends the text: "=" may be followed only by "=".
    if (text.size() >= 2 && text[text.size() - 2] == '=' && text.back() != '=') return std::nullopt;
    // EVP_DecodeBlock writes three bytes for every group, padding included. So 8 characters ending
    // "==" give n = 6, and the resize below keeps 6 - 2 = 4 real bytes.
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

std::optional<std::vector<std::uint8_t>> dataFromBase64OrDataUrl(const std::string& text) {
    if (!Ascii::startsWithIgnoringCase(text, "data:")) return base64Decode(text);
    const auto comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    // The header lies between "data:" and the first comma, and its ";base64" suffix, matched in
    // any case, picks the branch.
    const std::string_view header = Ascii::trimmed(std::string_view(text).substr(5, comma - 5));
    const std::string data = percentDecode(text.substr(comma + 1));
    if (Ascii::endsWithIgnoringCase(header, ";base64")) {
        // ";base64" promises Base64 text: none at all is no data URL of bytes.
        auto bytes = base64Decode(data);
        if (!bytes || bytes->empty()) return std::nullopt;
        return bytes;
    }
    // Without ";base64" the percent-decoded text is returned as bytes, so an empty data part gives
    // an empty vector rather than nothing.
    return std::vector<std::uint8_t>(data.begin(), data.end());
}
