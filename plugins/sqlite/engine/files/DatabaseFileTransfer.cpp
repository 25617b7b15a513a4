#include "plugins/sqlite/engine/files/DatabaseFileTransfer.h"

#include "platform/foundation/FileSystem.h"
#include "plugins/sqlite/engine/files/DatabaseFileNames.h"
#include "plugins/sqlite/engine/files/StagedDatabase.h"
#include "plugins/sqlite/engine/files/UtilsFile.h"

#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool isRegularFile(const fs::path& path) {
    std::error_code error;
    return FileSystem::current()->linkStatus(path, error).isRegular();
}

void throwIf(const std::error_code& error, const std::string& what) {
    if (error) throw std::system_error(error, what);
}

// A whole copy of `from` put in place of `to` (replacing it), its name durable.
void copyWhole(const fs::path& from, const fs::path& to) {
    std::error_code error;
    const FileStatus status = FileSystem::current()->status(from, error);
    throwIf(error, "reading " + from.filename().string());
    AtomicFileWriter copy(to, AtomicWriteOptions{.permissions = status.permissions, .requireDurableName = true});
    copyFileInto(copy, from);
    copy.commit();
}

// `from` in place of `to`: renamed, or across file systems copied whole and
// then removed. The new name is made durable before the old one's loss is, so
// a power cut leaves the file at one of the two names, or at both.
void moveDurably(const fs::path& from, const fs::path& to) {
    const auto files = FileSystem::current();
    std::error_code error;
    files->rename(from, to, error);
    if (error.value() == EXDEV) {
        copyWhole(from, to);
        error.clear();
        files->remove(from, error);
    }
    throwIf(error, "moving " + from.filename().string());
    files->syncFolder(DatabaseFileNames::folderOf(to), error);
    throwIf(error, "syncing the folder of " + to.filename().string());
    files->syncFolder(DatabaseFileNames::folderOf(from), error);
    throwIf(error, "syncing the folder of " + from.filename().string());
}

}  // namespace

namespace DatabaseFileTransfer {

std::vector<std::string_view> companionsOf(const fs::path& database) {
    std::vector<std::string_view> present;
    for (const auto suffix : DatabaseFileNames::companionSuffixes) {
        if (isRegularFile(DatabaseFileNames::companionOf(database, suffix))) present.push_back(suffix);
    }
    return present;
}

void placeWithCompanions(AtomicFileWriter& database, std::vector<FinishedCompanion>& companions) {
    if (companions.empty()) {
        DatabaseFileNames::commitReplacingDatabase(database);
        return;
    }
    const fs::path& target = database.target();
    std::error_code error;
    DatabaseFileNames::removeCompanions(target, error);
    if (error) throw std::system_error(error, "removing the old journal");
    if (FileSystem::current()->remove(target, error)) {
        FileSystem::current()->syncFolder(DatabaseFileNames::folderOf(target), error);
    }
    if (error) throw std::system_error(error, "removing " + target.filename().string());
    for (FinishedCompanion& companion : companions) companion.file.commit();
    database.commit();
}

void copyReplacing(const fs::path& from, const fs::path& to) {
    AtomicFileWriter database(to);
    copyFileInto(database, from);
    std::vector<FinishedCompanion> companions;
    for (const auto suffix : companionsOf(from)) {
        AtomicFileWriter companion(DatabaseFileNames::companionOf(to, suffix));
        copyFileInto(companion, DatabaseFileNames::companionOf(from, suffix));
        companions.push_back({suffix, std::move(companion)});
    }
    placeWithCompanions(database, companions);
}

void transfer(const fs::path& from, const fs::path& to, Kind kind) {
    using Case = UtilsFileError::Case;
    if (kind == Kind::copy) {
        if (!isRegularFile(from)) {
            printEngineLine("Error: CopyFilePath Failed pathName does not exist");
            throw UtilsFileError(Case::copyFileFailed);
        }
        try {
            copyReplacing(from, to);
        } catch (const std::system_error& failure) {
            printEngineLine(std::string("Error: ") + failure.what());
            throw UtilsFileError(Case::copyFileFailed);
        }
        return;
    }
    if (!isRegularFile(from)) {
        printEngineLine("Error: MoveFile Failed pathName does not exist");
        throw UtilsFileError(Case::moveFileFailed);
    }
    const std::vector<std::string_view> companions = companionsOf(from);
    const auto files = FileSystem::current();
    try {
        std::error_code error;
        DatabaseFileNames::removeCompanions(to, error);
        throwIf(error, "removing the old journal");
        if (!companions.empty() && files->remove(to, error)) files->syncFolder(DatabaseFileNames::folderOf(to), error);
        throwIf(error, "removing " + to.filename().string());
        // Copied even for a move: the source stays whole until its database has moved.
        for (const auto suffix : companions) {
            copyWhole(DatabaseFileNames::companionOf(from, suffix), DatabaseFileNames::companionOf(to, suffix));
        }
        moveDurably(from, to);
    } catch (const std::system_error& failure) {
        printEngineLine(std::string("Error: ") + failure.what());
        throw UtilsFileError(Case::moveFileFailed);
    }
    // The database has moved: a companion left without one is dropped by
    // SQLite when a database of that name is made again.
    bool removed = false;
    for (const auto suffix : companions) {
        std::error_code ignored;
        removed = files->remove(DatabaseFileNames::companionOf(from, suffix), ignored) || removed;
    }
    std::error_code ignored;
    if (removed) files->syncFolder(DatabaseFileNames::folderOf(from), ignored);
}

}  // namespace DatabaseFileTransfer
