// Moves and copies of a database file together with its companions (its
// write-ahead log, rollback journal and index, DatabaseFileNames.h), so that
// no committed row stays behind and no journal is parted from its database:
// each is one replacement (DatabaseReplacement.h) in the target's folder.
#pragma once

#include <filesystem>

namespace DatabaseFileTransfer {

// Copies the database file `from`, with its companions, to `to`: what stood
// at `to`, with its companions, is replaced only once every copy is complete
// and durable, so a failed or stopped copy leaves the old target or the whole
// new one. Throws std::system_error.
void copyReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

enum class Kind { move, copy };

// Puts the database file `from` at `to`, replacing what stands there, with
// every companion `from` has. A copy is copyReplacing. A move stages second
// names of the files (copies across file systems) and removes `from` with its
// companions once the new ones stand at `to`; until then `from` stays whole.
// Throws UtilsFileError: moveFileFailed for a move, copyFileFailed for a copy.
void transfer(const std::filesystem::path& from, const std::filesystem::path& to, Kind kind);

}  // namespace DatabaseFileTransfer
