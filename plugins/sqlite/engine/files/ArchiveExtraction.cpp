/*
 * Extracts ZIP entries below a target folder without leaving it. Entry paths are checked before
 * anything is written, and folders are created step by step; an existing step that is not a real
 * folder is refused. Files are written through an AtomicFileWriter, so each appears under its name
 * only when complete. ArchiveCompanions pairs each database entry with the entries whose path is
 * the database's path plus a companion suffix. extractDatabaseInto then stages the database and
 * its companions together into a DatabaseReplacement.
 */
#include "plugins/sqlite/engine/files/ArchiveExtraction.h"

#include "plugins/sqlite/engine/files/DatabaseFileNames.h"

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
        // Empty and "." steps, as from a trailing separator or a leading "./", add nothing.
        if (step.empty() || step == ".") continue;
        current /= step;
        std::error_code error;
        // linkStatus inspects the step itself rather than a link's target. A symbolic link, even
        // one pointing to a folder, is therefore refused rather than followed.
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
    // Closed after all data is written and returned uncommitted, so the caller decides whether it
    // replaces the target.
    reader.readEntry(entry, [&](const char* data, std::size_t size) { writer.write(data, size); });
    writer.close();
    return writer;
}

ArchiveCompanions::ArchiveCompanions(const std::vector<Entry>& entries) {
    // The views here and the Entry pointers kept in of_ point into entries, so that vector must
    // outlive the object.
    std::map<std::string_view, std::uint64_t> databases;  // index by path
    for (const Entry& entry : entries) {
        if (entry.type == ZipArchiveReader::EntryType::file && entry.path.ends_with(".db"))
            databases.emplace(entry.path, entry.index);
    }
    for (const Entry& entry : entries) {
        if (entry.type != ZipArchiveReader::EntryType::file) continue;
        for (const auto suffix : DatabaseFileNames::companionSuffixes) {
            if (!entry.path.ends_with(suffix)) continue;
            // For example, "data/x.db-wal" with suffix "-wal" looks up "data/x.db". A companion
            // without a matching database entry is skipped.
            const auto database =
                databases.find(std::string_view(entry.path).substr(0, entry.path.size() - suffix.size()));
            if (database == databases.end()) continue;
            of_[database->second].push_back({suffix, &entry});
            // Only entries that matched a database are marked as companions.
            companions_.insert(entry.index);
        }
    }
}

std::vector<std::pair<std::string_view, const ArchiveCompanions::Entry*>> ArchiveCompanions::of(
    const Entry& database) const {
    const auto found = of_.find(database.index);
    // Returns a copy of the list; a database without companions gets an empty one.
    return found == of_.end() ? std::vector<std::pair<std::string_view, const Entry*>>{} : found->second;
}

ExtractedDatabase extractDatabaseInto(DatabaseReplacement& replacement, const ZipArchiveReader& reader,
                                      const ZipArchiveReader::Entry& entry, const ArchiveCompanions& companions,
                                      const fs::path& target) {
    AtomicFileWriter& file = replacement.newFile(target);
    reader.readEntry(entry, [&](const char* data, std::size_t size) { file.write(data, size); });
    // Closed here, so that the staged files can be read before they are placed.
    file.close();
    ExtractedDatabase extracted{file.temporaryPath(), {}};
    // Each companion is staged under the target's name plus its suffix. Only the suffixes actually
    // staged are reported.
    for (const auto& [suffix, companion] : companions.of(entry)) {
        AtomicFileWriter& companionFile = replacement.newCompanion(target, suffix);
        reader.readEntry(*companion, [&](const char* data, std::size_t size) { companionFile.write(data, size); });
        companionFile.close();
        extracted.companionSuffixes.push_back(suffix);
    }
    return extracted;
}

}  // namespace ArchiveExtraction
