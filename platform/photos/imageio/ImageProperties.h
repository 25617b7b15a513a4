#pragma once
// The properties dictionary of an image, as the platform's image I/O reports
// it, read from and written to EXIF with exiv2:
//
//   "PixelWidth", "PixelHeight"  the stored size (read only)
//   "Orientation"                the EXIF orientation, when the image has one
//   "{TIFF}"                     the main directory: Make, Model, Orientation, DateTime, ...
//   "{Exif}"                     the Exif directory: ExposureTime, DateTimeOriginal, ...
//   "{GPS}"                      the GPS directory, tag names without "GPS":
//                                Latitude, LatitudeRef, Longitude, Altitude, ...
//
// Entries are named by the EXIF tag names; their values follow
// ExifValueConversion.h (latitudes and longitudes in decimal degrees). A
// directory with no entry is left out.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/values/BridgeValue.h"

inline const std::string kOrientationKey = "Orientation";
inline const std::string kTiffDictionaryKey = "{TIFF}";
inline const std::string kExifDictionaryKey = "{Exif}";
inline const std::string kGpsDictionaryKey = "{GPS}";
inline const std::string kPixelWidthKey = "PixelWidth";
inline const std::string kPixelHeightKey = "PixelHeight";

// The properties of JPEG or PNG data, or of such a file. Throws
// ImageProcessingError (metadataFailed) when no image can be read from it.
BridgeObject readImageProperties(std::span<const std::uint8_t> data);
BridgeObject readImagePropertiesOfFile(const std::filesystem::path& file);

// JPEG data whose EXIF is its own with every entry of the properties laid
// over it: the three directories entry by entry, then the top-level
// "Orientation". Entries that name no EXIF tag, or whose value has no form
// for their tag, are skipped. "PixelXDimension" and "PixelYDimension", when
// written, are the JPEG's own size. Throws ImageProcessingError (metadataFailed).
std::vector<std::uint8_t> writeImageProperties(std::span<const std::uint8_t> jpeg, const BridgeObject& properties);

// True when writing the properties would change the EXIF of an image without any.
bool hasWritableProperties(const BridgeObject& properties);
