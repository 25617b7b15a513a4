#pragma once
// The file manager library's values: text encodings, how content is taken
// (bytes or text), a piece of content, an item's attributes, and where a path
// is resolved (an app folder, or the path is itself a URL).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/FileSystem.h"

enum class ZPHFILEStringEncoding { ascii, utf8, utf16 };

// "ascii", "utf8" or "utf16".
std::string_view rawValue(ZPHFILEStringEncoding encoding);
// Exact, case-sensitive: "UTF8" gives nothing.
std::optional<ZPHFILEStringEncoding> stringEncodingFromRawValue(std::string_view raw);

// How file content is taken: as text in an encoding, or as raw bytes.
struct ZPHFILEEncoding {
    static ZPHFILEEncoding string(ZPHFILEStringEncoding encoding) { return ZPHFILEEncoding{encoding}; }
    static ZPHFILEEncoding byteBuffer() { return ZPHFILEEncoding{}; }

    bool isByteBuffer() const { return !textEncoding.has_value(); }
    bool operator==(const ZPHFILEEncoding&) const = default;

    std::optional<ZPHFILEStringEncoding> textEncoding;  // none: byteBuffer
};

using ZPHFILEBytes = std::vector<std::uint8_t>;

// A piece of file content: bytes, or text (UTF-8 in memory) with the
// encoding it is stored in.
class ZPHFILEEncodingValueMapper {
public:
    struct ByteBuffer {
        ZPHFILEBytes value;
        bool operator==(const ByteBuffer&) const = default;
    };
    struct String {
        ZPHFILEStringEncoding encoding;
        std::string value;
        bool operator==(const String&) const = default;
    };

    static ZPHFILEEncodingValueMapper byteBuffer(ZPHFILEBytes value) { return {ByteBuffer{std::move(value)}}; }
    static ZPHFILEEncodingValueMapper string(ZPHFILEStringEncoding encoding, std::string value) {
        return {String{encoding, std::move(value)}};
    }

    const ByteBuffer* bytes() const { return std::get_if<ByteBuffer>(&content); }
    const String* text() const { return std::get_if<String>(&content); }
    bool operator==(const ZPHFILEEncodingValueMapper&) const = default;

    std::variant<ByteBuffer, String> content;
};

enum class ZPHFILEItemType { directory, file };

// "directory" or "file".
std::string_view caseName(ZPHFILEItemType type);

struct ZPHFILEItemAttributeModel {
    double creationDateTimestamp = 0;      // milliseconds since 1 January 1970
    double modificationDateTimestamp = 0;  // milliseconds since 1 January 1970
    std::uint64_t size = 0;
    ZPHFILEItemType type = ZPHFILEItemType::file;

    // From an item's status: a folder is `directory`, anything else
    // (symbolic links included, as they are read without following them) `file`.
    static ZPHFILEItemAttributeModel fromAttributes(const FileStatus& status);
    bool operator==(const ZPHFILEItemAttributeModel&) const = default;
};

// The app folders a path can be resolved in.
enum class ZPHFILEDirectoryType { cache, document, library, notSyncedLibrary, temporary };

// Where a path is resolved: inside an app folder, or `raw` (the path is
// itself a URL text, or an absolute path).
struct ZPHFILESearchPath {
    static ZPHFILESearchPath directory(ZPHFILEDirectoryType type) { return ZPHFILESearchPath{type}; }
    static ZPHFILESearchPath raw() { return ZPHFILESearchPath{}; }

    bool isRaw() const { return !type.has_value(); }
    bool operator==(const ZPHFILESearchPath&) const = default;

    std::optional<ZPHFILEDirectoryType> type;  // none: raw
};
