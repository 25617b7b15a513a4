/*
 * Answers device queries from platform information: resident memory, preferred language, model
 * identifier and the OS version as a number. The helpers mimic integer parsing and "%02d"
 * formatting.
 */
#include "plugins/device/device/Device.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <charconv>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/ui/Device.h"
#include "platform/ui/DeviceInformation.h"
#include "platform/values/Utf8Text.h"

namespace device_plugin {

namespace {

// A decimal integer with an optional sign and nothing else, as the platform's
// integer parse reads it; nothing on any other text or on overflow.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
    // from_chars rejects a leading '+', so one is stripped. "+-5" and a lone "+" are left as they
    // are and fail.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A partial parse such as "12a" is rejected, and overflow sets result_out_of_range.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "%02d": at least two digits, zero-padded.
std::string twoDigits(std::int64_t number) {
    auto text = std::to_string(number);
    // "-5" already has two characters, so it stays "-5", as "%02d" prints it.
    return text.size() < 2 ? "0" + text : text;
}

// The first `count` user-perceived characters of a UTF-8 text.
std::string leadingCharacters(const std::string& text, int count) {
    const auto unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // If the iterator cannot be created, the fallback cuts bytes, not characters.
    if (U_FAILURE(status)) return text.substr(0, static_cast<std::size_t>(count));
    characters->setText(unicode);
    int32_t end = 0;
    for (int i = 0; i < count; ++i) {
        const int32_t next = characters->next();
        // A text shorter than `count` stops at DONE with end at its last boundary; an empty text
        // gives "".
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    std::string out;
    unicode.tempSubString(0, end).toUTF8String(out);
    return out;
}

std::string firstPreferredLanguage() {
    auto languages = DeviceInformation::current().preferredLanguages();
    return languages.empty() ? std::string() : languages.front();
}

}  // namespace

// Memory that cannot be read is reported as 0.
std::uint64_t Device::memoryUsed() const { return DeviceInformation::current().residentMemory().value_or(0); }

// Two grapheme clusters of the first language: "en-US" gives "en".
std::string Device::languageCode() const { return leadingCharacters(firstPreferredLanguage(), 2); }

std::string Device::languageTag() const { return firstPreferredLanguage(); }

std::string Device::modelIdentifier() const {
    auto bytes = DeviceInformation::current().machineSetting();
    if (!bytes) return {};
    // A value without its terminating zero byte is taken whole.
    const auto text = std::string_view(*bytes).substr(0, bytes->find('\0'));
    return Utf8::replacingIllFormed(text);
}

std::optional<std::int64_t> Device::osVersionNumber() const {
    const auto version = ::Device::current().systemVersion();
    std::vector<std::string_view> pieces;
    // `<=` lets a piece after the last dot be read. Empty pieces are skipped, so "17..2" gives
    // "17" and "2".
    for (std::size_t start = 0; start <= version.size();) {
        const auto dot = std::min(version.find('.', start), version.size());
        if (dot > start) pieces.emplace_back(std::string_view(version).substr(start, dot - start));
        start = dot + 1;
    }
    std::string joined;
    for (std::size_t i = 0; i < 3; ++i)
        joined += twoDigits(i < pieces.size() ? parseDecimal(pieces[i]).value_or(0) : 0);
    // A piece wider than two digits widens the text: "100.1" gives 1000100. A negative piece puts
    // '-' mid-text, and the parse yields nothing.
    return parseDecimal(joined);
}

}  // namespace device_plugin
