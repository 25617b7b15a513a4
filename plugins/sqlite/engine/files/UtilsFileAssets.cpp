#include "plugins/sqlite/engine/files/UtilsFileAssets.h"

#include "platform/foundation/Url.h"
#include "plugins/sqlite/engine/files/ArchiveExtraction.h"
#include "platform/foundation/AtomicFileWriter.h"
#include "plugins/sqlite/engine/files/DatabaseFileNames.h"
#include "plugins/sqlite/engine/files/DatabaseFileTransfer.h"
#include "plugins/sqlite/engine/files/StagedDatabase.h"
#include "plugins/sqlite/engine/files/ZipArchiveReader.h"

#include <map>
#include <optional>
#include <set>

namespace fs = std::filesystem;

namespace {

using Case = UtilsFileError::Case;

[[noreturn]] void fail(Case failure, const std::string& text) {
    printEngineLine(text);
    throw UtilsFileError(failure, text);
}

fs::path locationFolder(const std::string& databaseLocation, Case failure) {
    try {
        return UtilsFile::getFolderURL(databaseLocation);
    } catch (const UtilsFileError& error) {
        if (!error.is(Case::getFolderURLFailed)) throw;
        fail(failure, "Error: getFolderUrl Failed " + error.message());
    }
}

bool isDatabaseName(const fs::path& path) { return path.filename().string().ends_with(".db"); }

// Copies through temporary files, so a failed copy never leaves a partial
// target; the companions beside the shipped file come along under the
// target's names.
void copyReplacing(const fs::path& source, const fs::path& target) {
    AtomicFileWriter writer(target);
    copyFileInto(writer, source);
    std::vector<DatabaseFileTransfer::FinishedCompanion> companions;
    for (const auto suffix : DatabaseFileTransfer::companionsOf(source)) {
        AtomicFileWriter companion(DatabaseFileNames::companionOf(target, suffix));
        copyFileInto(companion, DatabaseFileNames::companionOf(source, suffix));
        companions.push_back({suffix, std::move(companion)});
    }
    DatabaseFileTransfer::placeWithCompanions(writer, companions);
}

using Entry = ZipArchiveReader::Entry;

// The companion file entries of the archive's database entries ("x.db-wal"
// beside "x.db"), which are extracted with their database under its name.
class ArchiveCompanions {
public:
    explicit ArchiveCompanions(const std::vector<Entry>& entries) {
        std::map<std::string_view, std::uint64_t> databases;  // index by path
        for (const Entry& entry : entries) {
            if (entry.type == ZipArchiveReader::EntryType::file && isDatabaseName(entry.path))
                databases.emplace(entry.path, entry.index);
        }
        for (const Entry& entry : entries) {
            if (entry.type != ZipArchiveReader::EntryType::file) continue;
            for (const auto suffix : DatabaseFileNames::companionSuffixes) {
                if (!entry.path.ends_with(suffix)) continue;
                const auto database =
                    databases.find(std::string_view(entry.path).substr(0, entry.path.size() - suffix.size()));
                if (database == databases.end()) continue;
                of_[database->second].push_back({suffix, &entry});
                companions_.insert(entry.index);
            }
        }
    }

    bool isCompanion(const Entry& entry) const { return companions_.contains(entry.index); }

    // The companions of a database entry, with their suffixes.
    std::vector<std::pair<std::string_view, const Entry*>> of(const Entry& database) const {
        const auto found = of_.find(database.index);
        return found == of_.end() ? std::vector<std::pair<std::string_view, const Entry*>>{} : found->second;
    }

private:
    std::map<std::uint64_t, std::vector<std::pair<std::string_view, const Entry*>>> of_;
    std::set<std::uint64_t> companions_;
};

// Where an entry lands below the database folder: ".db" files under their "SQLite.db" name.
fs::path relativeTargetOf(const ZipArchiveReader::Entry& entry) {
    return fs::path(isDatabaseName(entry.path) ? DatabaseFileNames::withSQLiteSuffix(entry.path) : entry.path)
        .lexically_normal();
}

std::optional<ZipArchiveReader> openArchive(const fs::path& archive) {
    try {
        return ZipArchiveReader(archive);
    } catch (const ZipArchiveFailure&) {
        return std::nullopt;
    }
}

// Extracts one entry, with its companions, to folder/relativeTarget, unless
// overwrite is false and something stands there already.
void extractEntry(const ZipArchiveReader& reader, const Entry& entry, const ArchiveCompanions& companions,
                  const fs::path& folder, fs::path relativeTarget, bool overwrite) {
    if (!relativeTarget.has_filename()) relativeTarget = relativeTarget.parent_path();  // "sub/" names "sub"
    ArchiveExtraction::createFoldersBelow(folder, relativeTarget.parent_path());
    const fs::path target = folder / relativeTarget;
    if (!overwrite && ArchiveExtraction::somethingExistsAt(target)) return;
    if (entry.type == ZipArchiveReader::EntryType::folder) {
        ArchiveExtraction::createFoldersBelow(folder, relativeTarget);
        return;
    }
    AtomicFileWriter pending = ArchiveExtraction::extractPending(reader, entry, target);
    std::vector<DatabaseFileTransfer::FinishedCompanion> finished;
    for (const auto& [suffix, companion] : companions.of(entry)) {
        const fs::path companionTarget = DatabaseFileNames::companionOf(target, suffix);
        finished.push_back({suffix, ArchiveExtraction::extractPending(reader, *companion, companionTarget)});
    }
    DatabaseFileTransfer::placeWithCompanions(pending, finished);
}

}  // namespace

namespace UtilsFile {

void copyFromAssetToDatabase(const std::string& databaseLocation, const std::string& sourceFileName,
                             const std::string& targetFileName, bool overwrite) {
    fs::path assets;
    try {
        assets = getAssetsDatabasesPath();
    } catch (const UtilsFileError&) {
        fail(Case::copyFromAssetToDatabaseFailed, "Error: getAssetsDatabasesPath Failed");
    }
    const fs::path folder = locationFolder(databaseLocation, Case::copyFromAssetToDatabaseFailed);
    if (!isContainedRelativePath(sourceFileName) || !isContainedRelativePath(targetFileName))
        fail(Case::copyFromAssetToDatabaseFailed, "Error: copyFile Failed");
    const fs::path source = assets / sourceFileName;
    const fs::path target = folder / targetFileName;
    std::error_code error;
    if (!FileSystem::current()->status(source, error).isRegular()) {
        printEngineLine("Error: CopyFilePath Failed pathName does not exist");
        fail(Case::copyFromAssetToDatabaseFailed, "Error: copyFile Failed");
    }
    if (!overwrite && ArchiveExtraction::somethingExistsAt(target)) return;
    try {
        copyReplacing(source, target);
    } catch (const std::system_error& failure) {
        printEngineLine(std::string("Error: ") + failure.what());
        fail(Case::copyFromAssetToDatabaseFailed, "Error: copyFile Failed");
    }
}

void unzipToDatabase(const fs::path& archiveFolder, const std::string& databaseLocation,
                     const std::string& archiveFileName, bool overwrite) {
    const fs::path archive = archiveFolder / archiveFileName;
    auto reader = isContainedRelativePath(archiveFileName) ? openArchive(archive) : std::nullopt;
    if (!reader)
        fail(Case::unzipToDatabaseFailed,
             "Error: Read Archive: " + Url::fileUrl(archive.string()).absoluteString() + " failed");
    const fs::path folder = locationFolder(databaseLocation, Case::unzipToDatabaseFailed);
    const auto entryFailure = [](const ZipArchiveReader::Entry& entry, const std::string& description) {
        fail(Case::unzipToDatabaseFailed, "Error: Extracting " + entry.path + " from archive failed " + description);
    };
    for (const auto& entry : reader->entries()) {
        if (!isContainedEntryPath(entry.path)) entryFailure(entry, "(the entry would leave the database folder)");
    }
    const ArchiveCompanions companions(reader->entries());
    for (const auto& entry : reader->entries()) {
        if (entry.type == ZipArchiveReader::EntryType::link) continue;  // never create links
        if (companions.isCompanion(entry)) continue;                      // extracted with its database
        try {
            extractEntry(*reader, entry, companions, folder, relativeTargetOf(entry), overwrite);
        } catch (const std::exception& error) {
            entryFailure(entry, error.what());
        }
    }
}

std::vector<fs::path> archiveTargets(const fs::path& archiveFolder, const std::string& databaseLocation,
                                     const std::string& archiveFileName) {
    std::vector<fs::path> targets;
    try {
        auto reader = isContainedRelativePath(archiveFileName) ? openArchive(archiveFolder / archiveFileName)
                                                               : std::nullopt;
        if (!reader) return targets;
        const fs::path folder = getFolderURL(databaseLocation);
        const ArchiveCompanions companions(reader->entries());
        for (const auto& entry : reader->entries()) {
            if (entry.type == ZipArchiveReader::EntryType::file && isContainedEntryPath(entry.path) &&
                !companions.isCompanion(entry))
                targets.push_back(folder / relativeTargetOf(entry));
        }
    } catch (const std::exception&) {
        // unzipToDatabase reports what went wrong.
    }
    return targets;
}

}  // namespace UtilsFile
