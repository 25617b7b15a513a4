#include "platform/foundation/TemporaryFiles.h"

#include <algorithm>
#include <string>

#include "platform/foundation/AsciiText.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view namePrefix = ".pellora.";
constexpr std::string_view tagIntroducer = ".part-";
constexpr std::size_t tagLength = 6;  // as FileSystem::createUniqueFile makes it
constexpr std::size_t longestLabel = 32;

bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string labelOf(std::string_view finalName) {
    if (finalName.size() <= longestLabel) return std::string(finalName);
    std::size_t length = longestLabel;
    while (length > 0 && isUtf8Continuation(finalName[length])) --length;
    return std::string(finalName.substr(0, length));
}

std::string prefixFor(std::string_view finalName) {
    return std::string(namePrefix) + labelOf(finalName) + std::string(tagIntroducer);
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

bool isTemporaryName(std::string_view name) {
    constexpr std::size_t fixedLength = namePrefix.size() + tagIntroducer.size() + tagLength;
    if (name.size() < fixedLength || name.size() > fixedLength + longestLabel) return false;
    if (!name.starts_with(namePrefix)) return false;
    const std::string_view tag = name.substr(name.size() - tagLength);
    if (!std::all_of(tag.begin(), tag.end(), [](char c) { return Ascii::isLetterOrDigit(c); })) return false;
    name.remove_suffix(tagLength);
    return name.ends_with(tagIntroducer);
}

bool isReservedName(std::string_view name) { return name == stagingFolderName || isTemporaryName(name); }

std::size_t removeLeftovers(FileSystem& files, const fs::path& folder) {
    std::error_code error;
    std::size_t removed = 0;
    for (const std::string& name : files.list(folder, error)) {
        if (!isTemporaryName(name)) continue;
        std::error_code failure;
        if (files.removeAll(folder / name, failure) > 0) ++removed;
    }
    if (removed > 0) files.syncFolder(folder, error);
    return removed;
}

}  // namespace TemporaryFiles
