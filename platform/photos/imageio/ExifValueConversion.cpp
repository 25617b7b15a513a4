/*
 * Converts between exiv2 EXIF data and bridge values in both directions. bridgeValueOfExif reads a
 * datum by sorting its exiv2 type into a Category and building a single value or an array.
 * setExifValue looks up the tag's default type and uses exifText to render the bridge value as the
 * text exiv2's Value::read parses for that category. It sets the tag only when parsing succeeds.
 * Degrees tags convert between three degree/minute/second rationals and one decimal number, and
 * both directions refuse more than kMaxExifArrayLength elements.
 */
#include "platform/photos/imageio/ExifValueConversion.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

// Groups exiv2 types by the shape of their text and bridge forms; every type not listed is
// unsupported, which makes both directions give nothing.
enum class Category { text, integer, rational, floating, bytes, comment, unsupported };

Category categoryOf(Exiv2::TypeId type) {
    switch (type) {
    case Exiv2::asciiString: return Category::text;
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong: return Category::integer;
    case Exiv2::unsignedRational:
    case Exiv2::signedRational: return Category::rational;
    case Exiv2::tiffFloat:
    case Exiv2::tiffDouble: return Category::floating;
    case Exiv2::undefined: return Category::bytes;
    case Exiv2::comment: return Category::comment;
    default: return Category::unsupported;
    }
}

// A zero denominator reads as 0.0 instead of dividing by zero, so 5/0 gives 0.
double rationalValue(const Exiv2::Rational& r) { return r.second == 0 ? 0.0 : double(r.first) / double(r.second); }

// A single element is unwrapped: [7] becomes 7, while [] and [1, 2] stay arrays.
BridgeValue oneOrArray(BridgeArray values) {
    if (values.size() == 1) return std::move(values.front());
    return BridgeValue(std::move(values));
}

// Trailing NULs from ASCII padding are dropped, so "Canon\0\0" becomes "Canon"; NULs inside the
// text stay.
std::string trimmedText(std::string text) {
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// The elements of a value: itself, or the members of an array.
std::vector<const BridgeValue*> elementsOf(const BridgeValue& value) {
    std::vector<const BridgeValue*> out;
    if (const auto* array = value.getArray()) {
        for (const auto& element : *array) out.push_back(&element);
    } else {
        out.push_back(&value);
    }
    return out;
}

// Bools count as 0 or 1. Doubles count only when they are whole and below 9e15, a range where
// every integer is exact in a double: 3.0 gives 3, while 3.5 and 1e16 give nothing.
std::optional<std::int64_t> integerOf(const BridgeValue& value) {
    if (auto flag = value.getBool()) return *flag ? 1 : 0;
    if (auto integer = value.getInt()) return *integer;
    if (auto number = value.getDouble(); number && std::isfinite(*number) && std::floor(*number) == *number &&
                                         std::fabs(*number) < 9.0e15)
        return static_cast<std::int64_t>(*number);
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += ' ';
        out += part;
    }
    return out;
}

// 0.5 gives "1/2"; a value nearestFraction refuses gives nothing.
std::optional<std::string> fractionText(double value) {
    auto fraction = nearestFraction(value);
    if (!fraction) return std::nullopt;
    return std::to_string(fraction->first) + "/" + std::to_string(fraction->second);
}

// Decimal degrees as degrees, minutes and seconds (to a ten-thousandth of a second).
std::optional<std::string> degreesText(double value) {
    // The sign is dropped. Trace for 37.5: degrees 37, minutesTotal 30.0, minutes 30, seconds 0,
    // giving "37/1 30/1 0/10000".
    if (!std::isfinite(value) || std::fabs(value) > 360) return std::nullopt;
    const double magnitude = std::fabs(value);
    auto degrees = static_cast<long long>(std::floor(magnitude));
    const double minutesTotal = (magnitude - double(degrees)) * 60;
    auto minutes = static_cast<long long>(std::floor(minutesTotal));
    auto tenThousandths = std::llround((minutesTotal - double(minutes)) * 60 * 10000);
    // Rounding can reach a full 60 seconds; the carry moves into minutes and then into degrees, so
    // no field ever reads 60.
    if (tenThousandths >= 600000) tenThousandths -= 600000, ++minutes;
    if (minutes >= 60) minutes -= 60, ++degrees;
    return std::to_string(degrees) + "/1 " + std::to_string(minutes) + "/1 " + std::to_string(tenThousandths) + "/10000";
}

// Integers keep their exact decimal form; finite doubles use %.17g, enough digits to round-trip
// any double. NaN and infinities give nothing.
std::optional<std::string> numberText(const BridgeValue& value) {
    if (auto integer = value.getInt()) return std::to_string(*integer);
    if (auto number = value.getDouble(); number && std::isfinite(*number)) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.17g", *number);
        return std::string(buffer);
    }
    return std::nullopt;
}

// Each element through `text`; nothing when one has no text.
template <class ElementText>
std::optional<std::string> joinedElements(const std::vector<const BridgeValue*>& elements, ElementText text) {
    std::vector<std::string> parts;
    for (const auto* element : elements) {
        auto part = text(*element);
        if (!part) return std::nullopt;
        parts.push_back(std::move(*part));
    }
    return joined(parts);
}

std::optional<std::string> integerText(const BridgeValue& value) {
    auto integer = integerOf(value);
    if (!integer) return std::nullopt;
    return std::to_string(*integer);
}

std::optional<std::string> byteText(const BridgeValue& value) {
    auto integer = integerOf(value);
    // Only 0 to 255 fit a byte, so 256 or -1 makes the whole value refused.
    if (!integer || *integer < 0 || *integer > 255) return std::nullopt;
    return std::to_string(*integer);
}

std::optional<std::string> bytesText(const BridgeValue& value, const std::vector<const BridgeValue*>& elements) {
    // A string is taken as raw bytes, each written as its unsigned decimal: "AB" gives "65 66". An
    // empty string, or one longer than kMaxExifArrayLength, is refused.
    if (const auto* text = value.getString()) {
        if (text->empty() || text->size() > kMaxExifArrayLength) return std::nullopt;
        std::vector<std::string> parts;
        for (unsigned char c : *text) parts.push_back(std::to_string(c));
        return joined(parts);
    }
    return joinedElements(elements, byteText);
}

// The text exiv2 reads into a value of that category.
std::optional<std::string> exifText(const BridgeValue& value, Category category, bool degrees) {
    const auto elements = elementsOf(value);
    // A string counts as one element here, so text length is not limited by this check.
    if (elements.empty() || elements.size() > kMaxExifArrayLength) return std::nullopt;
    switch (category) {
    case Category::text:
        if (const auto* text = value.getString()) return *text;
        return numberText(value);
    case Category::comment:
        // exiv2's comment value reads its text with a charset prefix; a non-string comment is
        // refused.
        if (const auto* text = value.getString()) return "charset=Ascii " + *text;
        return std::nullopt;
    case Category::integer: return joinedElements(elements, integerText);
    case Category::rational:
        // Only a single number is taken as decimal degrees; an array falls through and gives one
        // fraction per element.
        if (degrees && elements.size() == 1) {
            if (auto number = value.asDouble()) return degreesText(*number);
            return std::nullopt;
        }
        return joinedElements(elements, [](const BridgeValue& element) {
            auto number = element.asDouble();
            return number ? fractionText(*number) : std::nullopt;
        });
    case Category::floating:
        return joinedElements(elements, [](const BridgeValue& element) {
            return element.isNumber() ? numberText(element) : std::nullopt;
        });
    case Category::bytes: return bytesText(value, elements);
    case Category::unsupported: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// Trace for 0.75: a=0 gives 0/1 and rest 1.333; a=1 gives 1/1 and rest 3.0; a=3 gives 3/4, the
// fraction left is about 0, and the result is 3/4.
std::optional<std::pair<long long, long long>> nearestFraction(double value, long long maxDenominator) {
    constexpr double limit = std::numeric_limits<std::int32_t>::max();
    if (!std::isfinite(value) || std::fabs(value) > limit || maxDenominator < 1) return std::nullopt;
    const bool negative = value < 0;
    double rest = std::fabs(value);
    // Continued fraction convergents h/k, stopped before the bounds are passed.
    long long h0 = 0, h1 = 1, k0 = 1, k1 = 0;
    // The 64-step cap bounds the loop for values whose expansion does not end within the
    // tolerance.
    for (int step = 0; step < 64; ++step) {
        const auto a = static_cast<long long>(std::floor(rest));
        const long long h2 = a * h1 + h0, k2 = a * k1 + k0;
        // Breaking before the assignment keeps the last convergent that fits both bounds, and that
        // convergent is the one returned.
        if (k2 > maxDenominator || h2 > static_cast<long long>(limit)) break;
        h0 = h1, h1 = h2, k0 = k1, k1 = k2;
        const double fraction = rest - double(a);
        // Leftovers below 1e-12 are treated as exact, so floating-point noise does not add huge
        // terms.
        if (fraction < 1e-12) break;
        rest = 1 / fraction;
    }
    if (k1 == 0) return std::nullopt;
    return std::make_pair(negative ? -h1 : h1, k1);
}

std::optional<BridgeValue> bridgeValueOfExif(const Exiv2::Exifdatum& datum, bool degrees) {
    const long count = datum.count();
    // Comments are caught by their value class before the type switch and returned as text through
    // comment().
    if (dynamic_cast<const Exiv2::CommentValue*>(&datum.value()))
        return BridgeValue(static_cast<const Exiv2::CommentValue&>(datum.value()).comment());
    const auto category = categoryOf(datum.typeId());
    // Text is returned regardless of count, so the length cap does not apply to strings.
    if (category == Category::text) return BridgeValue(trimmedText(datum.toString()));
    if (count <= 0 || static_cast<std::size_t>(count) > kMaxExifArrayLength) return std::nullopt;
    BridgeArray values;
    switch (category) {
    case Category::integer:
    case Category::bytes:
        for (long i = 0; i < count; ++i) values.emplace_back(static_cast<long long>(datum.toLong(i)));
        // Bytes always stay an array, even with one element, unlike integers.
        if (category == Category::bytes) return BridgeValue(std::move(values));
        return oneOrArray(std::move(values));
    case Category::rational:
        // Three rationals d, m, s become d + m/60 + s/3600: 37/1 30/1 0/1 gives 37.5.
        if (degrees && count == 3)
            return BridgeValue(rationalValue(datum.toRational(0)) + rationalValue(datum.toRational(1)) / 60 +
                               rationalValue(datum.toRational(2)) / 3600);
        for (long i = 0; i < count; ++i) values.emplace_back(rationalValue(datum.toRational(i)));
        return oneOrArray(std::move(values));
    case Category::floating:
        for (long i = 0; i < count; ++i) values.emplace_back(static_cast<double>(datum.toFloat(i)));
        return oneOrArray(std::move(values));
    default: return std::nullopt;
    }
}

bool setExifValue(Exiv2::ExifData& exif, const std::string& key, const BridgeValue& value, bool degrees) {
    try {
        // ExifKey throws for an unknown key; the catch below turns that into false.
        const Exiv2::ExifKey exifKey(key);
        const auto type = exifKey.defaultTypeId();
        auto text = exifText(value, categoryOf(type), degrees);
        if (!text) return false;
        auto exifValue = Exiv2::Value::create(type);
        // read returns nonzero when the text does not parse; the datum is set only afterwards, so
        // a refusal leaves exif untouched.
        if (exifValue->read(*text) != 0) return false;
        exif[key].setValue(exifValue.get());
        return true;
    } catch (const std::exception&) {
        return false;  // no such tag
    }
}
