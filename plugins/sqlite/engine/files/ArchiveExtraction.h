// Safe extraction of archive entries below a target folder: paths that would
// leave it are refused, only real folders are walked or created, and a file
// appears under its name only once its CRC-32 has matched.
#pragma once

#include "platform/foundation/AtomicFileWriter.h"
#include "plugins/sqlite/engine/files/ZipArchiveReader.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

// A refused entry or target; what() describes why.
class ArchiveExtractionRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace ArchiveExtraction {

// Throws ArchiveExtractionRefused for the first entry whose path is absolute or
// holds a ".." component.
void checkEntryPaths(const ZipArchiveReader& reader);

// Creates root/relativeFolder and any missing folder between; an existing step
// that is not a real folder (a file, a symbolic link) is refused. root itself
// must exist.
void createFoldersBelow(const std::filesystem::path& root, const std::filesystem::path& relativeFolder);

// Whether anything, a dangling symbolic link included, stands at the path.
bool somethingExistsAt(const std::filesystem::path& path);

// Extracts a file entry into a temporary file beside the target, checked and
// flushed; the caller commits it. Throws ZipArchiveFailure or std::system_error.
AtomicFileWriter extractPending(const ZipArchiveReader& reader, const ZipArchiveReader::Entry& entry,
                                const std::filesystem::path& target);

}  // namespace ArchiveExtraction
