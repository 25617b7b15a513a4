/*
 * Makes, finds and sweeps the program's temporaries: prefixFor builds each name from the final
 * name, create passes it to the file system's unique-file call, unusedName creates one and removes
 * it to learn a free name, and removeLeftovers deletes the entries that ReservedNames recognises
 * as temporaries.
 */
#include "platform/foundation/TemporaryFiles.h"

#include <string>

#include "platform/foundation/ReservedNames.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t longestLabel = ReservedNames::longestTemporaryLabel;

bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string labelOf(std::string_view finalName) {
    if (finalName.size() <= longestLabel) return std::string(finalName);
    // Steps back over UTF-8 continuation bytes so the cut falls before the first byte of a
    // character: if the byte at longestLabel is the second byte of a two-byte character, the label
    // keeps longestLabel minus one bytes.
    std::size_t length = longestLabel;
    while (length > 0 && isUtf8Continuation(finalName[length])) --length;
    return std::string(finalName.substr(0, length));
}

std::string prefixFor(std::string_view finalName) {
    return std::string(ReservedNames::temporaryPrefix) + labelOf(finalName) +
           std::string(ReservedNames::temporaryTagIntroducer);
}

}  // namespace

namespace TemporaryFiles {

std::unique_ptr<File> create(FileSystem& files, const fs::path& folder, std::string_view finalName, fs::path& created,
                             std::error_code& error, fs::perms permissions) {
    return files.createUniqueFile(folder, prefixFor(finalName), "", created, error, permissions);
}

fs::path unusedName(FileSystem& files, const fs::path& folder, std::string_view finalName, std::error_code& error) {
    fs::path created;
    if (!create(files, folder, finalName, created, error)) return {};
    files.remove(created, error);
    return error ? fs::path() : created;
}

std::size_t removeLeftovers(FileSystem& files, const fs::path& folder) {
    std::error_code error;
    std::size_t removed = 0;
    for (const std::string& name : files.list(folder, error)) {
        if (!ReservedNames::isTemporary(name)) continue;
        std::error_code failure;
        // A failure on one entry is dropped so the sweep goes on, and only removals that took
        // something are counted.
        if (files.removeAll(folder / name, failure) > 0) ++removed;
    }
    if (removed > 0) files.syncFolder(folder, error);
    return removed;
}

}  // namespace TemporaryFiles
