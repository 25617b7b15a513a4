#pragma once
// The names the program keeps for its own files in the app's folders. A
// start-up sweep removes some of them; the Filesystem plugin refuses every
// one of them as a name on the path of what the web application makes. Both
// ask here, so no sweep can take a file the web application was let make.
//
// - A temporary of the program's own form (TemporaryFiles.h):
//     ".pellora." + label + ".part-" + XXXXXX
//   (XXXXXX six letters or digits, the label at most 32 bytes).
// - The staging folder, ".pellora.staging" (StagingFolder.h).
// - What a stopped database operation leaves in a database folder: a
//   temporary of the program's form, or the working files of earlier
//   versions, for a database file D (a name ending with "SQLite.db", which
//   only the database plugin's files have):
//     ".D.part-XXXXXX", ".D-XXXXXX.converting", "D.restoring";
//   each of these also with a SQLite companion ("-journal", "-wal", "-shm")
//   appended, which SQLite leaves beside a working file it opened.
// - A companion of an upgrade backup, "backup-" + D + "-journal", "-wal" or
//   "-shm", which the sweep removes when the backup "backup-" + D is gone.
// - The folder a database folder is filled in before it takes its name (the
//   move of the databases into a new database location), beside it:
//     ".pellora." + the folder's name + ".moving".
// - The record of a replacement of database files under way, in a database
//   folder (DatabaseReplacement.h), which the database plugin's start-up
//   sweep carries out:
//     ".pellora." + label + ".ready-" + XXXXXX
//   (label and XXXXXX as a temporary's).

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace ReservedNames {

// A database file's name ends with this; SQLite may leave these companions
// beside it; an upgrade backup's name is this prefix + the file's name.
inline constexpr std::string_view databaseFileSuffix = "SQLite.db";
inline constexpr std::array<std::string_view, 3> sqliteCompanionSuffixes = {"-wal", "-journal", "-shm"};
inline constexpr std::string_view upgradeBackupPrefix = "backup-";

inline constexpr std::string_view temporaryPrefix = ".pellora.";
inline constexpr std::string_view temporaryTagIntroducer = ".part-";
inline constexpr std::size_t temporaryTagLength = 6;  // as FileSystem::createUniqueFile makes it
inline constexpr std::size_t longestTemporaryLabel = 32;

inline constexpr std::string_view stagingFolder = ".pellora.staging";

inline constexpr std::string_view folderMoveSuffix = ".moving";

inline constexpr std::string_view replacementRecordIntroducer = ".ready-";

// The working name of a database folder being filled ("db" gives ".pellora.db.moving").
std::string folderMoveName(std::string_view folderName);
// Whether the name is one folderMoveName makes.
bool isFolderMove(std::string_view name);

// A temporary of the program's own form, as its own sweeps remove them.
bool isTemporary(std::string_view name);

// The record of a replacement of database files; its name is the
// temporary's `temporaryName` (".pellora.x.part-Ab12Cd" gives
// ".pellora.x.ready-Ab12Cd"), "" when that is no temporary.
std::string replacementRecordName(std::string_view temporaryName);
bool isReplacementRecord(std::string_view name);

// What the database plugin's start-up sweep removes from a database folder.
bool isDatabaseLeftover(std::string_view name);

// An upgrade backup ("backup-xSQLite.db"), which the database plugin writes
// back over its database at load; not reserved itself.
bool isUpgradeBackup(std::string_view name);
// A companion of an upgrade backup ("backup-xSQLite.db-wal").
bool isBackupCompanion(std::string_view name);

// Any of the names above: no file or folder of the web application may carry one.
bool isReserved(std::string_view name);

}  // namespace ReservedNames
