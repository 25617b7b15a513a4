#include "plugins/sqlite/engine/files/UtilsNCDatabase.h"

#include "plugins/sqlite/engine/files/UtilsFile.h"

namespace UtilsNCDatabase {

std::string getNCDatabasePath(const std::string& folderPath, const std::string& databaseFileName) {
    using Case = UtilsNCDatabaseError::Case;
    std::filesystem::path folder;
    try {
        folder = UtilsFile::getFolderURL(folderPath);
    } catch (const UtilsFileError& error) {
        if (!error.is(UtilsFileError::Case::getFolderURLFailed)) throw;
        throw UtilsNCDatabaseError(Case::getNCDatabasePath, error.message());
    }
    if (!UtilsFile::isContainedRelativePath(databaseFileName))
        throw UtilsNCDatabaseError(Case::getNCDatabasePath, "getNCDatabasePath command failed : Name '" +
                                                                databaseFileName + "' not allowed");
    return (folder / databaseFileName).string();
}

}  // namespace UtilsNCDatabase
