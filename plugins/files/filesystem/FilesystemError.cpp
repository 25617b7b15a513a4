/*
 * Builds the plugin's filesystem errors. Each factory fixes a case and a message, number maps the
 * case to a numeric value, and code renders that value as prefixed four-digit text.
 * mapLibraryError turns any exception from the file library into one of these errors.
 * rejectWithError ends the call with that error.
 */
#include "plugins/files/filesystem/FilesystemError.h"

#include <array>
#include <cstdio>

#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEErrors.h"

namespace {

// Each name's position is its ZPHFileMethod value, and both rawValue and fileMethodFromRawValue
// rely on it. Reordering the names changes the mapping; position 2 is "writeFile".
constexpr std::array<std::string_view, 12> methodNames = {
    "readFile", "readFileInChunks", "writeFile", "appendFile", "deleteFile", "mkdir",
    "rmdir",    "readdir",          "stat",      "getUri",     "rename",     "copy",
};

// " at '<path>'" for a path, nothing for the empty text.
std::string atPath(const std::string& path) { return path.empty() ? "" : " at '" + path + "'"; }

}  // namespace

// at throws std::out_of_range for a value past the table's end.
std::string_view rawValue(ZPHFileMethod method) { return methodNames.at(static_cast<std::size_t>(method)); }

std::optional<ZPHFileMethod> fileMethodFromRawValue(std::string_view name) {
    for (std::size_t i = 0; i < methodNames.size(); ++i) {
        // This is a linear, exact and case-sensitive match, so "ReadFile" gives nothing.
        if (methodNames[i] == name) return static_cast<ZPHFileMethod>(i);
    }
    return std::nullopt;
}

FilesystemError FilesystemError::invalidInput(ZPHFileMethod method) {
    return {Case::invalidInput, "The '" + std::string(rawValue(method)) + "' input parameters aren't valid."};
}

FilesystemError FilesystemError::invalidPath(const std::string& path) {
    // A given path is quoted with a trailing space. "a/b" gives "Invalid 'a/b' path." and an empty
    // path gives "Invalid path.".
    return {Case::invalidPath, "Invalid " + (path.empty() ? "" : "'" + path + "' ") + "path."};
}

FilesystemError FilesystemError::fileNotFound(ZPHFileMethod method, const std::string& path) {
    return {Case::fileNotFound,
            "'" + std::string(rawValue(method)) + "' failed because file" + atPath(path) + " does not exist."};
}

FilesystemError FilesystemError::directoryAlreadyExists(const std::string& path) {
    return {Case::directoryAlreadyExists, "Directory" + atPath(path) + " already exists, cannot be overwritten."};
}

FilesystemError FilesystemError::operationFailed(ZPHFileMethod method, const std::string& description) {
    return {Case::operationFailed, "'" + std::string(rawValue(method)) + "' failed with: " + description};
}

FilesystemError FilesystemError::bridgeNotInitialised() {
    return {Case::bridgeNotInitialised, "Pellora bridge isn't initialized."};
}

FilesystemError FilesystemError::parentDirectoryMissing() {
    return {Case::parentDirectoryMissing,
            "Missing parent directory - possibly recursive=false was passed or parent directory creation failed."};
}

FilesystemError FilesystemError::cannotDeleteChildren() {
    return {Case::cannotDeleteChildren,
            "Cannot delete directory with children; received recursive=false but directory has contents."};
}

int FilesystemError::number() const {
    switch (case_) {
    case Case::invalidInput: return 5;
    case Case::invalidPath: return 6;
    case Case::fileNotFound: return 8;
    case Case::directoryAlreadyExists: return 10;
    case Case::operationFailed: return 13;
    case Case::bridgeNotInitialised: return 4;
    case Case::parentDirectoryMissing: return 11;
    case Case::cannotDeleteChildren: return 12;
    }
    // This is reached only for a value outside the named cases.
    return 0;
}

std::string FilesystemError::code() const {
    char suffix[16];
    // The number is zero-padded to four digits, so fileNotFound (8) gives the prefix plus "0008".
    // The 16-byte buffer holds any int.
    std::snprintf(suffix, sizeof suffix, "%04d", number());
    return std::string("QV-PLUG-FILE-") + suffix;
}

FilesystemError mapLibraryError(const std::exception_ptr& error, ZPHFileMethod method, const std::string& urlText) {
    try {
        // Rethrowing lets the catch clauses sort the exception by type. They are tried in order,
        // so the library types are matched before the generic std::exception one.
        std::rethrow_exception(error);
    } catch (const ZPHFILEDirectoryManagerError& directoryError) {
        if (directoryError.errorCase() == ZPHFILEDirectoryManagerError::Case::alreadyExists) {
            return FilesystemError::directoryAlreadyExists(urlText);
        }
        // Every directory-manager case other than alreadyExists maps to cannotDeleteChildren.
        return FilesystemError::cannotDeleteChildren();
    } catch (const ZPHFILEFileManagerError& fileError) {
        if (fileError.errorCase() == ZPHFILEFileManagerError::Case::fileNotFound) {
            return FilesystemError::fileNotFound(method, urlText);
        }
        if (fileError.errorCase() == ZPHFILEFileManagerError::Case::missingParentFolder) {
            return FilesystemError::parentDirectoryMissing();
        }
        // Other file-manager cases keep the library's own message.
        return FilesystemError::operationFailed(method, fileError.message());
    } catch (const std::exception& other) {
        return FilesystemError::operationFailed(method, localizedDescription(other));
    } catch (...) {
        return FilesystemError::operationFailed(method, "Unknown error");
    }
}

void rejectWithError(const CallPtr& call, const FilesystemError& error) {
    // Keep-open is cleared first, so this rejection also ends a call that was being kept open.
    call->setKeepOpen(false);
    call->reject(error.message(), error.code());
}
