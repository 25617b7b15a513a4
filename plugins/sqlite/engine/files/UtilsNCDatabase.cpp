/*
 * Builds the path of a database file kept under its own name in a location's folder. The folder
 * comes from UtilsFile::getFolderURL, whose folder failure is re-raised as getNCDatabasePath; the
 * name is joined unchanged once isContainedRelativePath accepts it.
 */
#include "plugins/sqlite/engine/files/UtilsNCDatabase.h"

#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/files/UtilsFile.h"

namespace UtilsNCDatabase {

std::string getNCDatabasePath(const std::string& folderPath, const std::string& databaseFileName) {
    using Case = UtilsNCDatabaseError::Case;
    const std::filesystem::path folder =
        rethrowAs<UtilsNCDatabaseError>(Case::getNCDatabasePath, {UtilsFileError::Case::getFolderURLFailed},
                                        [&] { return UtilsFile::getFolderURL(folderPath); });
    // This check runs after the folder resolves, so an unknown location fails first even when the
    // name is also refused.
    if (!UtilsFile::isContainedRelativePath(databaseFileName))
        throw UtilsNCDatabaseError(Case::getNCDatabasePath, "getNCDatabasePath command failed : Name '" +
                                                                databaseFileName + "' not allowed");
    return (folder / databaseFileName).string();
}

}  // namespace UtilsNCDatabase
