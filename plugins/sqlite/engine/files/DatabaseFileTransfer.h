// Moves and copies of a database file together with its companions (its
// write-ahead log, rollback journal and index, DatabaseFileNames.h), so that
// no committed row stays behind and no journal is parted from its database.
#pragma once

#include <filesystem>

namespace DatabaseFileTransfer {

enum class Kind { move, copy };

// Puts the database file `from` at `to`, replacing what stands there, with
// every companion `from` has. The order keeps each step safe to stop after:
// the companions of the old `to` go first (they belong to its contents);
// when `from` has companions, the old `to` goes too, and its companions are
// copied before the database itself arrives (SQLite drops companions it
// finds beside a missing or empty database); only a move then removes the
// source's companions. Throws UtilsFileError: moveFileFailed for a move,
// copyFileFailed for a copy.
void transfer(const std::filesystem::path& from, const std::filesystem::path& to, Kind kind);

}  // namespace DatabaseFileTransfer
