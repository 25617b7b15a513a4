#include "plugins/sqlite/engine/files/ArchiveExtraction.h"

namespace ArchiveExtraction {

namespace fs = std::filesystem;

void checkEntryPaths(const ZipArchiveReader& reader) {
    for (const auto& entry : reader.entries()) {
        if (!isContainedEntryPath(entry.path))
            throw ArchiveExtractionRefused("entry '" + entry.path + "' would leave the target folder");
    }
}

void createFoldersBelow(const fs::path& root, const fs::path& relativeFolder) {
    fs::path current = root;
    for (const auto& step : relativeFolder) {
        if (step.empty() || step == ".") continue;
        current /= step;
        const auto status = fs::symlink_status(current);
        if (status.type() == fs::file_type::not_found) {
            fs::create_directory(current);
        } else if (status.type() != fs::file_type::directory) {
            throw ArchiveExtractionRefused("'" + current.filename().string() + "' is not a folder");
        }
    }
}

bool somethingExistsAt(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

AtomicFileWriter extractPending(const ZipArchiveReader& reader, const ZipArchiveReader::Entry& entry,
                                const fs::path& target) {
    AtomicFileWriter writer(target);
    reader.readEntry(entry, [&](const char* data, std::size_t size) { writer.write(data, size); });
    writer.close();
    return writer;
}

}  // namespace ArchiveExtraction
