#include "plugins/sqlite/engine/files/TemporaryLeftovers.h"

#include <string>
#include <system_error>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/ReservedNames.h"

namespace TemporaryLeftovers {

std::size_t removeFrom(const std::filesystem::path& folder) {
    const auto files = FileSystem::current();
    std::error_code error;
    std::size_t removed = 0;
    for (const std::string& name : files->list(folder, error)) {
        if (!ReservedNames::isDatabaseLeftover(name)) continue;
        std::error_code failure;
        if (!files->linkStatus(folder / name, failure).isRegular()) continue;
        if (files->remove(folder / name, failure)) ++removed;
    }
    if (removed > 0) files->syncFolder(folder, error);
    return removed;
}

}  // namespace TemporaryLeftovers
