// The move of the app's databases into a new database folder at load, made
// so that it finishes whatever stops it. The folder is filled under a working
// name of the program's own, beside it (ReservedNames::folderMoveName), and
// takes its own name only after the last file: a folder under its own name
// is a finished move, and a working folder is the record of one under way,
// which the next load completes before anything else runs.
//
// A database file arrives in the working folder only whole, with its
// companions, as one replacement (DatabaseFileTransfer::transfer,
// DatabaseReplacement.h): second names of the files (copies across file
// systems) are staged in the working folder, recorded there, put in place,
// and only then are the old names removed. A load that finds the working
// folder carries out such a record first. So a database found in the working
// folder is the moved one: it is kept, and what stayed of it in the old
// folder (its companions, or a whole copy of the same bytes) is removed. A
// database of that name in the old folder that differs from it was made
// after the move stopped, by a load with another setting (which uses the old
// folder and never sees the working one): it holds the user's rows and stays.
//
// Every step goes through FileSystem::current(); failures throw
// std::system_error, and UtilsFileError for the move of one database
// (moveFileFailed).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace DatabaseFolderMove {

// ".pellora." + the folder's name + ".moving", beside it.
std::filesystem::path workingFolderOf(const std::filesystem::path& folder);

// Makes the working folder, and every missing folder above it, unless it is
// there already (an unfinished move), each name durable in its parent.
void prepare(const std::filesystem::path& working);

// Moves the database file `from` (a regular file) into `to`'s place with its
// companions, unless a database stands at `to` already: that one is kept.
// `from` is then removed with its companions when it is that database's
// source, the same bytes with the same companions; otherwise it was made
// after the move stopped (by a load with another setting, say) and stays
// where it is, named in one log line with the moved one.
void moveDatabase(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes every companion in `from` ("xSQLite.db-wal", ...) whose database is
// not in `from` but stands in `to`: what a move stopped after its database
// left. Best-effort, durable when it returns.
void removeCompanionsLeftBehind(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives the filled working folder its own name, durably.
void finish(const std::filesystem::path& working, const std::filesystem::path& folder);

// Writes one log line for each working folder found that is not the one of
// `location`'s folder (the load's "iosDatabaseLocation", nothing without
// one): its databases wait there, unseen by this load, until a load with the
// setting it was made for completes the move. A working folder stands beside
// its folder, so one is looked for in each of the app's folders (a location
// one level below one of them) and beside the load's own folder.
void reportMovesForOtherLocations(const std::optional<std::string>& location);

}  // namespace DatabaseFolderMove
