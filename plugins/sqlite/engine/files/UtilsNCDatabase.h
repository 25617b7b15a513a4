// Paths of databases that live outside the plugin's naming rules
// (non-conformant databases), opened read-only by their path.
#pragma once

#include "plugins/sqlite/engine/EngineError.h"

#include <string>

enum class UtilsNCDatabaseErrorCase { getNCDatabasePath };

struct UtilsNCDatabaseErrorTraits {
    using Case = UtilsNCDatabaseErrorCase;
    static constexpr std::string_view typeName = "UtilsNCDatabaseError";
    static constexpr std::string_view caseNames[] = {"getNCDatabasePath"};
};

using UtilsNCDatabaseError = EngineError<UtilsNCDatabaseErrorTraits>;

namespace UtilsNCDatabase {

// The folder of `folderPath` (a database location such as "Library/Shared")
// followed by the file name unchanged; the file need not exist. A name that
// would leave the folder is refused.
std::string getNCDatabasePath(const std::string& folderPath, const std::string& databaseFileName);

}  // namespace UtilsNCDatabase
