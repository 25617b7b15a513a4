#pragma once
// What the engine's own temporary files leave in a database folder when the
// program stops mid-operation, and their removal at start-up: exactly the
// database leftovers of the program's reserved names (ReservedNames.h), the
// atomic writer's working files (staged re-keys, conversions, imports,
// upgrade backups), those of earlier versions, and what SQLite left beside
// them; and the companions of an upgrade backup ("backup-D-wal", "-shm",
// "-journal", D a database file) that stand without it. Nothing else is ever
// removed, and no name the web application may give a file is among them
// (ReservedNames::isReserved).

#include <filesystem>

namespace TemporaryLeftovers {

// Carries out the replacements of database files a stop left recorded in the
// folder (DatabaseReplacements::completeInterrupted), then removes the
// leftovers among the folder's files (not below it), but for the staged files
// of a replacement that could not be finished, and syncs the folder; the
// number removed. Best-effort: what cannot be removed stays.
std::size_t removeFrom(const std::filesystem::path& folder);

}  // namespace TemporaryLeftovers
