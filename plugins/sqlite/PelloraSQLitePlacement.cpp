// The manager's gate for changes of database files: a file is replaced or
// removed only while no other connection has it open, and no connection can
// open until the change is done (both under placementMutex_, which every open
// holds too).
#include <filesystem>
#include <optional>
#include <system_error>

#include "plugins/sqlite/PelloraSQLite.h"
#include "plugins/sqlite/engine/files/DatabaseFileNames.h"

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> canonicalOf(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(path, error);
    if (error) return std::nullopt;
    return canonical;
}

// The database a file stands for in messages: "x" for "xSQLite.db", any other file by its name.
std::string shownName(const fs::path& file) {
    std::string name = file.filename().string();
    if (name.ends_with(DatabaseFileNames::sqliteSuffix) && name.size() > DatabaseFileNames::sqliteSuffix.size())
        name.resize(name.size() - DatabaseFileNames::sqliteSuffix.size());
    return name;
}

}  // namespace

void PelloraSQLite::refuseFilesInUse(const std::vector<FileChange>& files, const RegisteredConnection* exempt) const {
    if (files.empty()) return;
    std::vector<ConnectionPtr> connections;
    {
        std::lock_guard lock(registryMutex_);
        for (const auto& [key, found] : dbDict_) connections.push_back(found);
    }
    // One connection's lock at a time: the caller holds no other.
    for (const auto& other : connections) {
        if (other.get() == exempt) continue;
        const auto openFile = other->with([](Database& db) -> std::optional<fs::path> {
            return db.isOpen ? canonicalOf(db.path) : std::nullopt;
        });
        if (!openFile) continue;
        for (const auto& change : files) {
            if (canonicalOf(change.file) != openFile) continue;
            throw FilePlacementError(FilePlacementError::Case::fileInUse,
                                     "Cannot " + change.verb + " " + shownName(change.file) +
                                         ": a connection to it is open");
        }
    }
}

void PelloraSQLite::changeFiles(const std::vector<FileChange>& files, const std::function<void()>& change,
                                const RegisteredConnection* exempt) {
    std::lock_guard placement(placementMutex_);
    refuseFilesInUse(files, exempt);
    change();
}

PlacementGate PelloraSQLite::placementGate() {
    std::weak_ptr<PelloraSQLite> weak = weak_from_this();
    return [weak](const std::vector<FileChange>& files, const std::function<void()>& change) {
        // Without the manager no connection is left to protect.
        if (auto manager = weak.lock()) return manager->changeFiles(files, change);
        change();
    };
}
