// Copies of the databases shipped in the app bundle and unpacking of shipped
// archives into the database folder.
#pragma once

#include "plugins/sqlite/engine/files/UtilsFile.h"

#include <filesystem>
#include <string>
#include <vector>

namespace UtilsFile {

// Copies the shipped file `sourceFileName` to `targetFileName` (already in its
// "SQLite.db" form) in the location's folder. With overwrite false an existing
// target is kept and the call succeeds; otherwise the target and its companions
// are replaced by the file and its own as one replacement (DatabaseReplacement.h):
// a stop leaves the old or the new database. Fails with copyFromAssetToDatabaseFailed.
void copyFromAssetToDatabase(const std::string& databaseLocation, const std::string& sourceFileName,
                             const std::string& targetFileName, bool overwrite);

// Extracts every entry of archiveFolder/archiveFileName below the location's
// folder, entries ending with ".db" under their "SQLite.db" name. Entries that
// would leave the folder refuse the archive; link entries are skipped. Each file
// appears only once its CRC-32 matched; a database entry with its companion
// entries ("x.db-wal") as one replacement, staged in the location's folder. With
// overwrite false existing targets are kept. Fails with unzipToDatabaseFailed.
void unzipToDatabase(const std::filesystem::path& archiveFolder, const std::string& databaseLocation,
                     const std::string& archiveFileName, bool overwrite);

// A file entry of an archive and the file unzipToDatabase would write for it.
struct ArchiveTarget {
    std::string entryPath;  // as stored in the archive
    std::filesystem::path target;
};

// What unzipToDatabase would write for the archive's file entries; empty
// when the archive or the location cannot be read (unzipToDatabase then fails).
std::vector<ArchiveTarget> archiveTargets(const std::filesystem::path& archiveFolder,
                                          const std::string& databaseLocation, const std::string& archiveFileName);

}  // namespace UtilsFile
