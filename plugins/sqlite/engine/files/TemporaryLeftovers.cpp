#include "plugins/sqlite/engine/files/TemporaryLeftovers.h"

#include <string>
#include <system_error>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/ReservedNames.h"
#include "plugins/sqlite/engine/files/DatabaseReplacement.h"

namespace {

namespace fs = std::filesystem;

// A companion of an upgrade backup whose backup is gone: SQLite left it when
// the backup was read, and nothing else would ever remove it.
bool isCompanionOfMissingBackup(const fs::path& folder, const std::string& name) {
    if (!ReservedNames::isBackupCompanion(name)) return false;
    const std::string backup = name.substr(0, name.rfind('-'));
    std::error_code error;
    return !FileSystem::current()->linkStatus(folder / backup, error).exists() && !error;
}

}  // namespace

namespace TemporaryLeftovers {

std::size_t removeFrom(const fs::path& folder) {
    // A replacement past its record is finished first: its staged files are no leftovers.
    const auto unfinished = DatabaseReplacements::completeInterrupted(folder);
    const auto files = FileSystem::current();
    std::error_code error;
    std::size_t removed = 0;
    for (const std::string& name : files->list(folder, error)) {
        if (!ReservedNames::isDatabaseLeftover(name) && !isCompanionOfMissingBackup(folder, name)) continue;
        // Kept for the next start, which tries that replacement again.
        if (unfinished.stagedNames.contains(name)) continue;
        if (unfinished.unreadable && ReservedNames::isTemporary(name)) continue;
        std::error_code failure;
        if (!files->linkStatus(folder / name, failure).isRegular()) continue;
        if (files->remove(folder / name, failure)) ++removed;
    }
    if (removed > 0) files->syncFolder(folder, error);
    return removed;
}

}  // namespace TemporaryLeftovers
