/*
 * Carries out copies and moves of a database file. Each one is staged in a DatabaseReplacement
 * rooted in the target's folder and then carried out. transfer checks that the source exists
 * before anything is staged. It logs the text of any std::system_error from the replacement and
 * rethrows it as a UtilsFileError of the kind's case.
 */
#include "plugins/sqlite/engine/files/DatabaseFileTransfer.h"

#include "platform/foundation/FileSystem.h"
#include "plugins/sqlite/engine/files/DatabaseFileNames.h"
#include "plugins/sqlite/engine/files/DatabaseReplacement.h"
#include "plugins/sqlite/engine/files/FileSteps.h"
#include "plugins/sqlite/engine/files/UtilsFile.h"

#include <string>
#include <system_error>

namespace fs = std::filesystem;

using FileSteps::isRegularFile;

namespace DatabaseFileTransfer {

void copyReplacing(const fs::path& from, const fs::path& to) {
    DatabaseReplacement replacement(DatabaseFileNames::folderOf(to));
    replacement.stageCopy(from, to);
    replacement.carryOut();
}

void transfer(const fs::path& from, const fs::path& to, Kind kind) {
    using Case = UtilsFileError::Case;
    const bool copies = kind == Kind::copy;
    // The case is chosen once, so a missing source and a failed replacement throw the same case.
    const Case failed = copies ? Case::copyFileFailed : Case::moveFileFailed;
    if (!isRegularFile(from)) {
        printEngineLine(copies ? "Error: CopyFilePath Failed pathName does not exist"
                               : "Error: MoveFile Failed pathName does not exist");
        throw UtilsFileError(failed);
    }
    try {
        if (copies) {
            copyReplacing(from, to);
            return;
        }
        DatabaseReplacement replacement(DatabaseFileNames::folderOf(to));
        // The move records the source for removal, and that removal happens only after the new
        // files stand at the target.
        replacement.stageMove(from, to);
        replacement.carryOut();
    } catch (const std::system_error& failure) {
        printEngineLine(std::string("Error: ") + failure.what());
        throw UtilsFileError(failed);
    }
}

}  // namespace DatabaseFileTransfer
