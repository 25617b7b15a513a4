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
    const auto fileSystem = FileSystem::current();
    fs::path current = root;
    for (const auto& step : relativeFolder) {
        if (step.empty() || step == ".") continue;
        current /= step;
        std::error_code error;
        const FileStatus status = fileSystem->linkStatus(current, error);
        if (error) throw std::system_error(error, "reading " + current.filename().string());
        if (!status.exists()) {
            fileSystem->createDirectory(current, error);
            if (error) throw std::system_error(error, "creating " + current.filename().string());
        } else if (!status.isDirectory()) {
            throw ArchiveExtractionRefused("'" + current.filename().string() + "' is not a folder");
        }
    }
}

bool somethingExistsAt(const fs::path& path) {
    std::error_code error;
    return FileSystem::current()->linkStatus(path, error).exists();
}

AtomicFileWriter extractPending(const ZipArchiveReader& reader, const ZipArchiveReader::Entry& entry,
                                const fs::path& target) {
    AtomicFileWriter writer(target);
    reader.readEntry(entry, [&](const char* data, std::size_t size) { writer.write(data, size); });
    writer.close();
    return writer;
}

}  // namespace ArchiveExtraction
