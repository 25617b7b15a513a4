// Moves and copies of a database file together with its companions (its
// write-ahead log, rollback journal and index, DatabaseFileNames.h), so that
// no committed row stays behind and no journal is parted from its database.
#pragma once

#include "platform/foundation/AtomicFileWriter.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace DatabaseFileTransfer {

// The companion suffixes ("-wal", ...) of the files that stand beside the database file.
std::vector<std::string_view> companionsOf(const std::filesystem::path& database);

// A finished copy of one companion of a database brought in, and the suffix it takes.
struct FinishedCompanion {
    std::string_view suffix;
    AtomicFileWriter file;  // its target: the database's target + suffix
};

// Puts a finished database file (its writer's target the database's place)
// in place with finished copies of the companions it came with. The old
// file's companions go first (they belong to its contents); with companions
// coming the old file goes too, durably, so that they never stand beside it;
// then the companions arrive, then the database file (SQLite drops
// companions it finds beside a missing database): each step is safe to stop
// after. Throws std::system_error.
void placeWithCompanions(AtomicFileWriter& database, std::vector<FinishedCompanion>& companions);

// Copies the database file `from`, with its companions, to `to` through
// temporary files: what stood at `to` is replaced only once every copy is
// complete and synced (placeWithCompanions), so a failed or killed copy
// leaves the old target, never part of the new one. Throws std::system_error.
void copyReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

enum class Kind { move, copy };

// Puts the database file `from` at `to`, replacing what stands there, with
// every companion `from` has. A copy is copyReplacing. For a move, the order
// keeps each step safe to stop after, and each file appears at `to` only
// whole: the companions of the old `to` go first (they belong to its
// contents); when `from` has companions, the old `to` goes too, durably, and
// the companions of `from` are copied whole before the database arrives
// (SQLite drops companions it finds beside a missing or empty database); the
// database is renamed (across file systems copied whole, then removed), its
// new name durable before its old name's loss; only then are the source's
// companions removed. Throws UtilsFileError: moveFileFailed for a move,
// copyFileFailed for a copy.
void transfer(const std::filesystem::path& from, const std::filesystem::path& to, Kind kind);

}  // namespace DatabaseFileTransfer
