#include "plugins/sqlite/engine/files/TemporaryLeftovers.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/TemporaryFiles.h"
#include "plugins/sqlite/engine/files/DatabaseFileNames.h"

namespace {

constexpr std::size_t tagLength = 6;

bool isDatabaseName(std::string_view name) { return name.size() > 3 && name.ends_with(".db"); }

// Whether the name is D + before + a random tag + after, with D a database file's name.
bool isTaggedNameOfDatabase(std::string_view name, std::string_view before, std::string_view after) {
    if (name.size() < before.size() + tagLength + after.size() || !name.ends_with(after)) return false;
    name.remove_suffix(after.size());
    const std::string_view tag = name.substr(name.size() - tagLength);
    if (!std::all_of(tag.begin(), tag.end(), [](char c) { return Ascii::isLetterOrDigit(c); })) return false;
    name.remove_suffix(tagLength);
    return name.ends_with(before) && isDatabaseName(name.substr(0, name.size() - before.size()));
}

}  // namespace

namespace TemporaryLeftovers {

bool isLeftover(std::string_view name) {
    for (const auto companion : DatabaseFileNames::companionSuffixes) {
        if (name.ends_with(companion)) {
            name.remove_suffix(companion.size());
            break;
        }
    }
    if (TemporaryFiles::isTemporaryName(name)) return true;
    constexpr std::string_view restoring = ".restoring";
    if (name.ends_with(restoring)) return isDatabaseName(name.substr(0, name.size() - restoring.size()));
    if (!name.starts_with('.')) return false;
    name.remove_prefix(1);
    return isTaggedNameOfDatabase(name, ".part-", "") || isTaggedNameOfDatabase(name, "-", ".converting");
}

std::size_t removeFrom(const std::filesystem::path& folder) {
    const auto files = FileSystem::current();
    std::error_code error;
    std::size_t removed = 0;
    for (const std::string& name : files->list(folder, error)) {
        if (!isLeftover(name)) continue;
        std::error_code failure;
        if (!files->linkStatus(folder / name, failure).isRegular()) continue;
        if (files->remove(folder / name, failure)) ++removed;
    }
    if (removed > 0) files->syncFolder(folder, error);
    return removed;
}

}  // namespace TemporaryLeftovers
