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
    const std::vector<std::string_view> companions = companionsOf(from);
    std::error_code error;
    DatabaseFileNames::removeCompanions(to, error);
    if (error) {
        printEngineLine("Error: " + error.message());
        throw UtilsFileError(Case::moveFileFailed);
    }
    try {
        if (!companions.empty()) UtilsFile::deleteFile(to.string());
        // Copied even for a move: the source stays whole until its database has moved.
        for (const auto suffix : companions) {
            UtilsFile::copyFileByPath(DatabaseFileNames::companionOf(from, suffix).string(),
                                      DatabaseFileNames::companionOf(to, suffix).string(), true);
        }
    } catch (const UtilsFileError&) {
        throw UtilsFileError(Case::moveFileFailed);
    }
    UtilsFile::moveFile(from.string(), to.string(), true);
    for (const auto suffix : companions) {
        try {
            UtilsFile::deleteFile(DatabaseFileNames::companionOf(from, suffix).string());
        } catch (const UtilsFileError&) {
            // The database has moved: a companion left without one is dropped
            // by SQLite when a database of that name is made again.
        }
    }
}

}  // namespace DatabaseFileTransfer
