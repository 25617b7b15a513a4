#pragma once
// Private to the image properties: EXIF values to and from bridge values.
//
// Reading: texts stay texts; integers (one value) become integers, several an
// array; rationals and floats become floating numbers; user comments become
// texts; other undefined bytes an array of byte values. Degrees (GPS
// latitudes and longitudes, three rationals) become decimal degrees. Values of
// more than kMaxExifArrayLength elements (blobs, embedded packets) are left out.
//
// Writing goes the other way, by the tag's own type; a value with no form for
// the tag is refused.

#include <cstddef>
#include <optional>
#include <string>

#include <exiv2/exiv2.hpp>

#include "platform/values/BridgeValue.h"

inline constexpr std::size_t kMaxExifArrayLength = 64;

std::optional<BridgeValue> bridgeValueOfExif(const Exiv2::Exifdatum& datum, bool degrees);

// Sets `key` (a full exiv2 key such as "Exif.Photo.ExposureTime") to the
// value; false, and nothing changed, when the key names no known tag or the
// value does not fit the tag's type.
bool setExifValue(Exiv2::ExifData& exif, const std::string& key, const BridgeValue& value, bool degrees);

// The nearest fraction with a denominator of at most `maxDenominator` whose
// numerator fits 32 bits; nothing for a value that is not finite or too big.
std::optional<std::pair<long long, long long>> nearestFraction(double value, long long maxDenominator = 1000000);
