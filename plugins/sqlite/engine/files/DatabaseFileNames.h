// The plugin opens a database named N from the file N + "SQLite.db"; files
// brought in from outside are renamed into that form. Beside a database file
// SQLite may leave its companions, and an interrupted upgrade its backup
// ("backup-" + the file's name), which is not a database of the app.
#pragma once

#include "platform/foundation/AtomicFileWriter.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/ReservedNames.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace DatabaseFileNames {

inline constexpr std::string_view sqliteSuffix = ReservedNames::databaseFileSuffix;

// Everything SQLite may leave beside a database file. The files travel with
// it and go before it is replaced: a write-ahead log or a rollback journal
// holds changes the database file does not, and the shared-memory index
// belongs to that log.
inline constexpr auto companionSuffixes = ReservedNames::sqliteCompanionSuffixes;

inline bool isCompanionName(std::string_view name) {
    for (const auto suffix : companionSuffixes)
        if (name.ends_with(suffix)) return true;
    return false;
}

// "x.db" gives "xSQLite.db" and "x.db.db" gives "x.dbSQLite.db": only the final
// ".db" is replaced, so the result opens under the name before the suffix. A name
// already ending with "SQLite.db" stays; any other name gets the suffix appended.
inline std::string withSQLiteSuffix(std::string_view name) {
    if (name.ends_with(sqliteSuffix)) return std::string(name);
    if (name.ends_with(".db")) name.remove_suffix(3);
    return std::string(name) + std::string(sqliteSuffix);
}

// The folder of a file (the working folder for a bare name).
inline std::filesystem::path folderOf(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

inline constexpr std::string_view backupPrefix = ReservedNames::upgradeBackupPrefix;

inline bool isBackupName(std::string_view name) { return name.starts_with(backupPrefix); }

// The one rule for names the app gives a database (a connection, an import, a
// shipped, downloaded or migrated file): one whose file would begin with
// "backup-" in its folder is refused, since the file would be taken for the
// upgrade backup of another database and put back over it. `name` is the
// database's name or its file's name, with or without folders before it.
inline bool isKeptForBackups(std::string_view name) {
    const auto slash = name.rfind('/');
    return isBackupName(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// The refusal of such a name, shown as the app gave it.
inline std::string keptForBackupsRefusal(std::string_view shown) {
    return "Database name \"" + std::string(shown) + "\" is not allowed: names beginning with \"" +
           std::string(backupPrefix) + "\" are kept for upgrade backups";
}

// "backup-" + the database file's name, in its folder.
inline std::filesystem::path backupOf(const std::filesystem::path& database) {
    return database.parent_path() / (std::string(backupPrefix) + database.filename().string());
}

inline std::filesystem::path companionOf(const std::filesystem::path& database, std::string_view suffix) {
    return database.string() + std::string(suffix);
}

// The companion suffixes of the files that stand beside the database file.
inline std::vector<std::string_view> companionsOf(const std::filesystem::path& database) {
    std::vector<std::string_view> present;
    for (const auto suffix : companionSuffixes) {
        std::error_code error;
        if (FileSystem::current()->linkStatus(companionOf(database, suffix), error).isRegular())
            present.push_back(suffix);
    }
    return present;
}

// Before a database file is replaced: the old file's log and journal would be
// replayed onto the new one and corrupt it (its index goes with them). Stops at the first failure. The
// removals are made durable before the caller puts the new file in place, so
// that no power cut can keep the new file and bring back an old journal.
inline void removeCompanions(const std::filesystem::path& database, std::error_code& error) {
    error.clear();
    bool removed = false;
    for (const auto suffix : companionSuffixes) {
        removed = FileSystem::current()->remove(companionOf(database, suffix), error) || removed;
        if (error) return;
    }
    if (removed) FileSystem::current()->syncFolder(folderOf(database), error);
}

// After a database file was removed or replaced: whatever SQLite left beside
// it goes too. Tries every one; `error` holds the last failure.
inline void removeLeftovers(const std::filesystem::path& database, std::error_code& error) {
    error.clear();
    for (const auto suffix : companionSuffixes) {
        std::error_code failure;
        FileSystem::current()->remove(companionOf(database, suffix), failure);
        if (failure) error = failure;
    }
}

// Puts a finished file in place; when it is a database file (a name ending with
// ".db"), the companions of the file it replaces go first.
inline void commitReplacingDatabase(AtomicFileWriter& finished) {
    if (finished.target().filename().string().ends_with(".db")) {
        std::error_code error;
        removeCompanions(finished.target(), error);
        if (error) throw std::system_error(error, "removing the old journal");
    }
    finished.commit();
}

}  // namespace DatabaseFileNames
