/*
 * Converts the encoding and item-type enums to and from their text names, and builds an item's
 * attributes from a file status. Creation and modification time points become fractional
 * milliseconds since the system clock's epoch.
 */
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEModels.h"

#include <chrono>

namespace {

double millisecondsSince1970(std::chrono::system_clock::time_point time) {
    // A double millisecond duration keeps any sub-millisecond part as a fraction, so a time 1.5 ms
    // past the epoch gives 1.5.
    return std::chrono::duration<double, std::milli>(time.time_since_epoch()).count();
}

}  // namespace

std::string_view rawValue(ZPHFILEStringEncoding encoding) {
    switch (encoding) {
    case ZPHFILEStringEncoding::ascii: return "ascii";
    case ZPHFILEStringEncoding::utf8: return "utf8";
    case ZPHFILEStringEncoding::utf16: return "utf16";
    }
    // Reached only for a value outside the three cases, which gives an empty view.
    return {};
}

std::optional<ZPHFILEStringEncoding> stringEncodingFromRawValue(std::string_view raw) {
    // Each case is matched through rawValue, so the names live in one place; "utf16" matches on
    // the third try and anything else gives nothing.
    for (auto encoding : {ZPHFILEStringEncoding::ascii, ZPHFILEStringEncoding::utf8, ZPHFILEStringEncoding::utf16}) {
        if (raw == rawValue(encoding)) return encoding;
    }
    return std::nullopt;
}

std::string_view caseName(ZPHFILEItemType type) { return type == ZPHFILEItemType::directory ? "directory" : "file"; }

ZPHFILEItemAttributeModel ZPHFILEItemAttributeModel::fromAttributes(const FileStatus& status) {
    // The size is copied as is, and any status that is not a directory becomes `file`.
    return {millisecondsSince1970(status.created), millisecondsSince1970(status.modified), status.size,
            status.isDirectory() ? ZPHFILEItemType::directory : ZPHFILEItemType::file};
}
