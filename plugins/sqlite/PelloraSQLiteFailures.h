#pragma once
// How the manager's operations turn the errors of the layers below into its
// own `failed`: some cases keep their message, the others are written in
// their text form, and some pass on unchanged.

#include <algorithm>
#include <initializer_list>
#include <string>

#include "plugins/sqlite/PelloraSQLiteError.h"
#include "plugins/sqlite/engine/Database.h"
#include "plugins/sqlite/engine/files/UtilsFile.h"

namespace manager_failures {

// A `DatabaseError` of the expected case becomes `failed` with its message;
// every other error passes on unchanged.
template <class Body>
auto keepingMessageOf(DatabaseError::Case expected, const Body& body) -> decltype(body()) {
    try {
        return body();
    } catch (const DatabaseError& error) {
        if (!error.is(expected)) throw;
        throw PelloraSQLiteError(error.message());
    }
}

// Every failure becomes `failed`: a `DatabaseError` of one of the listed cases
// with its message, anything else (a `failed` raised inside included) with its
// text form.
template <class Body>
auto allToFailed(std::initializer_list<DatabaseError::Case> byMessage, const Body& body) -> decltype(body()) {
    try {
        return body();
    } catch (const DatabaseError& error) {
        if (std::find(byMessage.begin(), byMessage.end(), error.errorCase()) != byMessage.end()) {
            throw PelloraSQLiteError(error.message());
        }
        throw PelloraSQLiteError(errorTextForm(error));
    } catch (const std::exception& error) {
        throw PelloraSQLiteError(errorTextForm(error));
    }
}

// A database file name from the web application must name a file inside the
// database folder: names with folders may not climb out of it or be absolute.
inline void requireNameInsideDatabaseFolder(const std::string& fileName) {
    if (!UtilsFile::isContainedRelativePath(fileName)) {
        throw PelloraSQLiteError("Database name " + fileName + " is not inside the database folder");
    }
}

}  // namespace manager_failures
