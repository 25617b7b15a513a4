/*
 * Reads and writes the image properties dictionary through exiv2. Reading walks every EXIF datum
 * and maps its group to one of three dictionaries through the directories table. Along the way it
 * skips structural tags, strips the GPS prefix and converts each value, turning failures into
 * metadataFailed. Writing opens JPEG data and lays each dictionary entry over the existing EXIF
 * through setExifValue. It then refreshes the pixel dimension tags and returns the rewritten
 * bytes. Both paths call prepareExiv2 before any exiv2 work.
 */
#include "platform/photos/imageio/ImageProperties.h"

#include <exiv2/exiv2.hpp>

#include <array>
#include <mutex>
#include <set>

#include "platform/photos/imageio/ExifValueConversion.h"
#include "platform/photos/imageio/ImageProcessingError.h"

namespace {

struct Directory {
    // Refers to the header's string constants, which exist for the program's whole run.
    const std::string& dictionaryKey;
    const char* group;      // exiv2's group name
    const char* tagPrefix;  // dropped from the tag names in the dictionary
};

const std::array<Directory, 3>& directories() {
    static const std::array<Directory, 3> table{{
        {kTiffDictionaryKey, "Image", ""},
        {kExifDictionaryKey, "Photo", ""},
        {kGpsDictionaryKey, "GPSInfo", "GPS"},
    }};
    return table;
}

// Pointers to other directories and vendor blobs: structure, not properties.
bool isStructuralTag(const std::string& tagName) {
    static const std::set<std::string> names{"ExifTag", "GPSTag", "InteroperabilityTag", "MakerNote"};
    // rfind at position 0 is a prefix test; exiv2 names unknown tags by their hex number, and
    // those are skipped.
    return names.count(tagName) > 0 || tagName.rfind("0x", 0) == 0;
}

bool isDegreesTag(const std::string& name) {
    return name == "Latitude" || name == "Longitude" || name == "DestLatitude" || name == "DestLongitude";
}

// exiv2 parses XMP lazily and not thread-safely unless started first; its
// warnings about odd files would only repeat what the errors say.
void prepareExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

[[noreturn]] void throwMetadata(const std::string& what) {
    throw ImageProcessingError(ImageProcessingError::Case::metadataFailed, "The image metadata could not be read or written (" + what + ")");
}

BridgeObject propertiesOf(Exiv2::Image& image) {
    image.readMetadata();
    BridgeObject properties{{kPixelWidthKey, image.pixelWidth()}, {kPixelHeightKey, image.pixelHeight()}};
    std::map<std::string, BridgeObject> found;
    for (const auto& datum : image.exifData()) {
        for (const auto& directory : directories()) {
            // A datum lands in the first directory whose group matches and then stops, so it goes
            // into one dictionary at most; a structural tag also stops the search.
            if (datum.groupName() != directory.group) continue;
            std::string name = datum.tagName();
            if (isStructuralTag(name)) break;
            const std::string prefix = directory.tagPrefix;
            // "GPSLatitude" becomes "Latitude"; the other directories have an empty prefix and
            // keep their names.
            if (!prefix.empty() && name.rfind(prefix, 0) == 0) name = name.substr(prefix.size());
            const bool degrees = directory.dictionaryKey == kGpsDictionaryKey && isDegreesTag(name);
            if (auto value = bridgeValueOfExif(datum, degrees)) found[directory.dictionaryKey][name] = std::move(*value);
            break;
        }
    }
    // Only directories that got at least one converted entry appear, so an image without GPS has
    // no "{GPS}" key.
    for (auto& [key, dictionary] : found) properties[key] = std::move(dictionary);
    // The top-level Orientation is copied only when the TIFF Orientation converted to a single
    // integer.
    if (const auto* tiff = findValue(properties, kTiffDictionaryKey))
        if (const auto* orientation = tiff->find(kOrientationKey); orientation && orientation->isInt())
            properties[kOrientationKey] = *orientation;
    return properties;
}

template <class Open>
BridgeObject readWith(Open open) {
    prepareExiv2();
    try {
        auto image = open();
        if (!image.get()) throwMetadata("no image");
        return propertiesOf(*image);
    } catch (const ImageProcessingError&) {
        throw;
    } catch (const std::exception& error) {
        throwMetadata(error.what());
    }
}

void layProperties(Exiv2::ExifData& exif, const BridgeObject& properties) {
    for (const auto& directory : directories()) {
        const auto* dictionary = findValue(properties, directory.dictionaryKey);
        if (!dictionary || !dictionary->isObject()) continue;
        for (const auto& [name, value] : *dictionary->getObject()) {
            if (isStructuralTag(name)) continue;
            const bool degrees = directory.dictionaryKey == kGpsDictionaryKey && isDegreesTag(name);
            // For example "Exif." + "GPSInfo" + "." + "GPS" + "Latitude" builds
            // "Exif.GPSInfo.GPSLatitude"; a refused entry is skipped silently.
            setExifValue(exif, std::string("Exif.") + directory.group + "." + directory.tagPrefix + name, value, degrees);
        }
    }
    // The top-level Orientation is laid after the TIFF dictionary, so it wins when both are given.
    if (const auto* orientation = findValue(properties, kOrientationKey))
        setExifValue(exif, "Exif.Image.Orientation", *orientation, false);
}

}  // namespace

BridgeObject readImageProperties(std::span<const std::uint8_t> data) {
    // Empty data is refused before exiv2 sees it.
    if (data.empty()) throwMetadata("no data");
    return readWith([&] { return Exiv2::ImageFactory::open(data.data(), static_cast<long>(data.size())); });
}

BridgeObject readImagePropertiesOfFile(const std::filesystem::path& file) {
    return readWith([&] { return Exiv2::ImageFactory::open(file.string(), false); });
}

bool hasWritableProperties(const BridgeObject& properties) {
    // Only the presence of entries is checked, not whether their values would convert.
    if (findValue(properties, kOrientationKey)) return true;
    for (const auto& directory : directories())
        if (const auto* dictionary = findValue(properties, directory.dictionaryKey);
            dictionary && dictionary->isObject() && !dictionary->getObject()->empty())
            return true;
    return false;
}

std::vector<std::uint8_t> writeImageProperties(std::span<const std::uint8_t> jpeg, const BridgeObject& properties) {
    prepareExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
        // Only JPEG data is accepted, whatever other formats exiv2 can open.
        if (!image.get() || image->imageType() != Exiv2::ImageType::jpeg) throwMetadata("not a JPEG image");
        image->readMetadata();
        auto& exif = image->exifData();
        layProperties(exif, properties);
        // The dimensions describe this image, not the one the metadata came with.
        if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension")) != exif.end())
            exif["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(image->pixelWidth());
        if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension")) != exif.end())
            exif["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(image->pixelHeight());
        // The metadata is written into exiv2's in-memory io, which is then read back whole from
        // its start.
        image->writeMetadata();
        auto& io = image->io();
        io.seek(0, Exiv2::BasicIo::beg);
        auto buffer = io.read(static_cast<long>(io.size()));
        return std::vector<std::uint8_t>(buffer.pData_, buffer.pData_ + buffer.size_);
    } catch (const ImageProcessingError&) {
        throw;
    } catch (const std::exception& error) {
        throwMetadata(error.what());
    }
}
