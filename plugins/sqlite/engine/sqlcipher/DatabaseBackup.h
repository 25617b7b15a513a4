#pragma once
// The upgrade's backup of a database file: "backup-" + the file's name, beside
// it (DatabaseFileNames::backupOf). It exists only while an upgrade runs on
// the file in place, so a backup found at any other time means an upgrade was
// interrupted (by a crash, or by a failure whose restore failed too): it is
// restored over the file before the file is read.
//
// Each step is all-or-nothing across a power cut and durable when it returns:
//   make     the open database is copied with SQLite's backup interface into a
//            working file under the atomic writer's hidden name, which is
//            synced and renamed to the backup's name; the folder is synced;
//   restore  every page of the backup is written into the file in place, by
//            SQLite's backup interface in one transaction of the file's own
//            (its journal or log makes it whole across a power cut), then the
//            backup is removed and the folder synced. The file keeps its
//            identity: other connections open on it read the restored
//            contents through SQLite's locking, none is left on a file that
//            is gone;
//   remove   the backup is removed and the folder synced.
// File operations go through FileSystem::current(). A crash part-way through
// make leaves a working file that the start-up sweep removes; part-way through
// restore, the backup, which the next open restores again.

#include <filesystem>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace DatabaseBackup {

// Backs up the database open on `source` (its main schema) for the file at
// `database`, keyed with the passphrase (none when empty). Replaces a backup
// already there. Throws std::runtime_error (std::system_error for the file
// steps); the working file is then removed and no backup is in place.
void make(sqlite3* source, const std::filesystem::path& database, const std::string& passphrase);

// Puts the backup's contents into the file, both keyed with the passphrase
// (none when empty); a missing file is made. Throws UtilsSQLCipherError
// restoreDB ("Error: restoreDB : " + file name + " " + what failed); the
// backup is then still there, the file either as it was or already the
// backup's contents.
void restore(const std::filesystem::path& database, const std::string& passphrase);

// Throws UtilsSQLCipherError deleteBackupDB ("Error: deleteBackupDB : " +
// file name + " " + what failed). Nothing there is no failure.
void remove(const std::filesystem::path& database);

// When a backup of the file is present and is a whole database under one of
// the passphrases ("" for a plain one: it opens, has pages, and passes
// SQLite's quick check), it is restored (true). Any other is left alone
// (false): a copy cut short must not replace the file, and one that is whole
// under a passphrase not given here is never thrown away. Throws as restore.
bool restoreInterrupted(const std::filesystem::path& database, const std::vector<std::string>& passphrases);

// restoreInterrupted for every backup in the folder, each tried with the
// passphrases. A failure to restore one is written as a diagnostic line and
// the others are still tried.
void restoreInterruptedIn(const std::filesystem::path& folder, const std::vector<std::string>& passphrases);

}  // namespace DatabaseBackup
