#pragma once
// The device's table of media types and their file name extensions, in the
// mime.types format: one media type per line followed by its extensions,
// separated by blanks or tabs; "#" starts a comment. On this machine the table
// is Debian's media-types list (/etc/mime.types).
//
// Media types and extensions compare case-insensitively. An extension listed
// under several media types belongs to the first of them in the file. Lines
// whose first word is no "type/subtype" are skipped.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

class MediaTypeTable {
public:
    MediaTypeTable() = default;
    static MediaTypeTable parse(std::string_view text);
    // The table in a file read through FileSystem::current(); an empty table
    // when the file can't be read.
    static MediaTypeTable load(const std::filesystem::path& file);

    // The media type as the table knows it (lower case), or nothing.
    std::optional<std::string> knownMediaType(std::string_view mediaType) const;
    // The media type an extension (without the dot) belongs to, in lower case.
    std::optional<std::string> mediaTypeForExtension(std::string_view extension) const;
    bool empty() const { return mediaTypes_.empty(); }

private:
    std::unordered_set<std::string> mediaTypes_;
    std::unordered_map<std::string, std::string> byExtension_;
};
