/*
 * Fills database folders from the bundle's assets and from zip archives. copyFromAssetToDatabase
 * copies one asset file into a location's folder through DatabaseFileTransfer. unzipToDatabase
 * first checks every entry, then extracts entries one by one, taking companions along with their
 * database and staging ".db" files through a DatabaseReplacement. archiveTargets lists where file
 * entries would land without extracting. Failures print an engine line and throw UtilsFileError
 * carrying that text.
 */
#include "plugins/sqlite/engine/files/UtilsFileAssets.h"

#include "platform/foundation/ReservedNames.h"

#include "platform/foundation/Url.h"
#include "plugins/sqlite/engine/files/ArchiveExtraction.h"
#include "plugins/sqlite/engine/files/DatabaseFileNames.h"
#include "plugins/sqlite/engine/files/DatabaseFileTransfer.h"
#include "plugins/sqlite/engine/files/DatabaseReplacement.h"
#include "plugins/sqlite/engine/files/ZipArchiveReader.h"

#include <optional>

namespace fs = std::filesystem;

namespace {

using Case = UtilsFileError::Case;

// The same text is printed and carried as the error's message.
[[noreturn]] void fail(Case failure, const std::string& text) {
    printEngineLine(text);
    throw UtilsFileError(failure, text);
}

// Only a getFolderURLFailed refusal is recast into the caller's case with a printed message; any
// other UtilsFileError passes unchanged.
fs::path locationFolder(const std::string& databaseLocation, Case failure) {
    try {
        return UtilsFile::getFolderURL(databaseLocation);
    } catch (const UtilsFileError& error) {
        if (!error.is(Case::getFolderURLFailed)) throw;
        fail(failure, "Error: getFolderUrl Failed " + error.message());
    }
}

// An exact, case-sensitive suffix test: "x.db" matches, "x.DB" does not.
bool isDatabaseName(const fs::path& path) { return path.filename().string().ends_with(".db"); }

using Entry = ZipArchiveReader::Entry;

using ArchiveExtraction::ArchiveCompanions;

// Where an entry lands below the database folder: ".db" files under their "SQLite.db" name.
fs::path relativeTargetOf(const ZipArchiveReader::Entry& entry) {
    return fs::path(isDatabaseName(entry.path) ? DatabaseFileNames::withSQLiteSuffix(entry.path) : entry.path)
        .lexically_normal();
}

// Only ZipArchiveFailure becomes an absent reader; other exceptions propagate.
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
    // Parent folders are created before the existence check, so an entry skipped for lack of
    // overwrite still leaves them behind.
    ArchiveExtraction::createFoldersBelow(folder, relativeTarget.parent_path());
    const fs::path target = folder / relativeTarget;
    if (!overwrite && ArchiveExtraction::somethingExistsAt(target)) return;
    if (entry.type == ZipArchiveReader::EntryType::folder) {
        ArchiveExtraction::createFoldersBelow(folder, relativeTarget);
        return;
    }
    // Non-database files are extracted pending and committed at once, without a
    // DatabaseReplacement.
    if (!isDatabaseName(target)) {
        AtomicFileWriter file = ArchiveExtraction::extractPending(reader, entry, target);
        file.commit();
        return;
    }
    // Staged in the database folder, where the start-up sweep looks, whatever sub-folder it goes to.
    DatabaseReplacement replacement(folder);
    ArchiveExtraction::extractDatabaseInto(replacement, reader, entry, companions, target);
    replacement.carryOut();
}

}  // namespace

namespace UtilsFile {

// Checks run in order: the assets folder, the location, both names, then the source, which must be
// a regular file. Without overwrite, an existing target ends the call silently. Copy failures
// arrive as std::system_error and are recast.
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
        DatabaseFileTransfer::copyReplacing(source, target);
    } catch (const std::system_error& failure) {
        printEngineLine(std::string("Error: ") + failure.what());
        fail(Case::copyFromAssetToDatabaseFailed, "Error: copyFile Failed");
    }
}

void unzipToDatabase(const fs::path& archiveFolder, const std::string& databaseLocation,
                     const std::string& archiveFileName, bool overwrite) {
    const fs::path archive = archiveFolder / archiveFileName;
    // A name leaving the archive folder and an unreadable archive fail alike, with the archive's
    // file URL in the message.
    auto reader = isContainedRelativePath(archiveFileName) ? openArchive(archive) : std::nullopt;
    if (!reader)
        fail(Case::unzipToDatabaseFailed,
             "Error: Read Archive: " + Url::fileUrl(archive.string()).absoluteString() + " failed");
    const fs::path folder = locationFolder(databaseLocation, Case::unzipToDatabaseFailed);
    const auto entryFailure = [](const ZipArchiveReader::Entry& entry, const std::string& description) {
        fail(Case::unzipToDatabaseFailed, "Error: Extracting " + entry.path + " from archive failed " + description);
    };
    // Every entry is checked before any is extracted, so a path leaving the folder or any reserved
    // path component fails the whole call with nothing written.
    for (const auto& entry : reader->entries()) {
        if (!isContainedEntryPath(entry.path)) entryFailure(entry, "(the entry would leave the database folder)");
        // A name the start-up sweep would act on (a record, a working file) is never the app's.
        for (const auto& step : fs::path(entry.path)) {
            if (ReservedNames::isReserved(step.string()))
                entryFailure(entry, "(the name is kept for the program's own files)");
        }
    }
    const ArchiveCompanions companions(reader->entries());
    // Extraction is not undone on failure: entries before a failing one stay in place.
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

// Lists where each file entry would land, skipping links, folders, companions and paths leaving
// the folder; reserved names are not checked here. Any failure ends the list early: nothing for an
// unreadable archive or refused location, otherwise the targets gathered so far.
std::vector<ArchiveTarget> archiveTargets(const fs::path& archiveFolder, const std::string& databaseLocation,
                                          const std::string& archiveFileName) {
    std::vector<ArchiveTarget> targets;
    try {
        auto reader = isContainedRelativePath(archiveFileName) ? openArchive(archiveFolder / archiveFileName)
                                                               : std::nullopt;
        if (!reader) return targets;
        const fs::path folder = getFolderURL(databaseLocation);
        const ArchiveCompanions companions(reader->entries());
        for (const auto& entry : reader->entries()) {
            if (entry.type == ZipArchiveReader::EntryType::file && isContainedEntryPath(entry.path) &&
                !companions.isCompanion(entry))
                targets.push_back({entry.path, folder / relativeTargetOf(entry)});
        }
    } catch (const std::exception&) {
        // unzipToDatabase reports what went wrong.
    }
    return targets;
}

}  // namespace UtilsFile
