#pragma once
// How the manager's operations turn the errors of the layers below into its
// own `failed` (ErrorTranslation.h's two forms, with `failed` as the target).

#include <initializer_list>
#include <string>
#include <utility>

#include "plugins/sqlite/PelloraSQLiteError.h"
#include "plugins/sqlite/Database.h"
#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/files/UtilsFile.h"

namespace manager_failures {

// The refusal of an encrypted database (a connection, an import) while the
// configuration has encryption off: nothing is written in plain text instead.
inline constexpr const char* encryptionNotConfigured =
    "Database cannot be encrypted as 'No Encryption' set in pellora.config";

// An error of a listed case becomes `failed` with (the row's prefix and) its
// message; every other error passes on unchanged.
template <class Body>
decltype(auto) keepingMessageOf(std::initializer_list<CasePrefix> cases, Body&& body) {
    return rethrowAs<PelloraSQLiteError>(PelloraSQLiteError::Case::failed, cases, std::forward<Body>(body));
}

// Every failure becomes `failed`: an error of a listed case with (the row's
// prefix and) its message, anything else (a `failed` raised inside included)
// as `others` says, by default its text form.
template <class Body>
decltype(auto) allToFailed(std::initializer_list<CasePrefix> keepingMessage, OtherFailures others, Body&& body) {
    return rethrowAllAs<PelloraSQLiteError>(PelloraSQLiteError::Case::failed, keepingMessage, others,
                                            std::forward<Body>(body));
}

template <class Body>
decltype(auto) allToFailed(std::initializer_list<CasePrefix> keepingMessage, Body&& body) {
    return allToFailed(keepingMessage, OtherFailures{}, std::forward<Body>(body));
}

// The path of a new connection or import file: every failure becomes `failed`
// in its text form, a name the engine refuses (getFilePathFailed, a case
// without message) as the connection's filePath case with its fixed words.
template <class Body>
decltype(auto) makingFilePath(Body&& body) {
    return allToFailed({}, [&]() -> decltype(auto) {
        return rethrowAs<DatabaseError>(DatabaseError::Case::filePath,
                                        {{UtilsFileError::Case::getFilePathFailed, "Could not generate the file path"}},
                                        body);
    });
}

// A database file name from the web application must name a file inside the
// database folder: names with folders may not climb out of it or be absolute.
inline void requireNameInsideDatabaseFolder(const std::string& fileName) {
    if (!UtilsFile::isContainedRelativePath(fileName)) {
        throw PelloraSQLiteError("Database name " + fileName + " is not inside the database folder");
    }
}

}  // namespace manager_failures
