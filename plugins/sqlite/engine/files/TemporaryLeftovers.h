#pragma once
// What the engine's own temporary files leave in a database folder when the
// program stops mid-operation, and their removal at start-up. A leftover is a
// temporary file of a database file D (a name ending with ".db"), or a
// companion SQLite left beside one ("-journal", "-wal", "-shm"):
//   a temporary of the program's own form (TemporaryFiles.h): the atomic
//                           writer's working file (staged re-keys,
//                           conversions, imports, upgrade backups);
//   ".D.part-XXXXXX"        that working file of earlier versions;
//   ".D-XXXXXX.converting"  an in-place conversion of earlier versions;
//   "D.restoring"           a backup's restoring copy of earlier versions;
// where XXXXXX are six letters or digits. Nothing else is ever removed.

#include <filesystem>
#include <string_view>

namespace TemporaryLeftovers {

bool isLeftover(std::string_view name);

// Removes the leftovers among the folder's files (not below it), then syncs
// the folder; the number removed. Best-effort: what cannot be removed stays.
std::size_t removeFrom(const std::filesystem::path& folder);

}  // namespace TemporaryLeftovers
