#pragma once
// The filesystem plugin's errors: a case, its number, its code
// ("QV-PLUG-FILE-" and the number in four digits) and its message; the
// method names they quote; and the mapping from the library's errors.

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/bridge/BridgeCall.h"
#include "platform/foundation/TextError.h"

// The twelve file methods, whose raw values are their names.
enum class ZPHFileMethod {
    readFile, readFileInChunks, writeFile, appendFile, deleteFile, mkdir, rmdir, readdir, stat, getUri, rename, copy,
};
std::string_view rawValue(ZPHFileMethod method);
// Exact match of a method name; nothing for any other name.
std::optional<ZPHFileMethod> fileMethodFromRawValue(std::string_view name);

class FilesystemError : public TextError {
public:
    enum class Case {
        invalidInput,            // 5
        invalidPath,             // 6
        fileNotFound,            // 8
        directoryAlreadyExists,  // 10
        operationFailed,         // 13
        bridgeNotInitialised,    // 4
        parentDirectoryMissing,  // 11
        cannotDeleteChildren,    // 12
    };

    static FilesystemError invalidInput(ZPHFileMethod method);
    static FilesystemError invalidPath(const std::string& path);
    static FilesystemError fileNotFound(ZPHFileMethod method, const std::string& path);
    static FilesystemError directoryAlreadyExists(const std::string& path);
    // `description`: the localized description of the error that made it fail.
    static FilesystemError operationFailed(ZPHFileMethod method, const std::string& description);
    static FilesystemError bridgeNotInitialised();
    static FilesystemError parentDirectoryMissing();
    static FilesystemError cannotDeleteChildren();

    Case errorCase() const { return case_; }
    int number() const;
    // "QV-PLUG-FILE-" followed by the number as "%04d" writes it.
    std::string code() const;

private:
    FilesystemError(Case errorCase, const std::string& message) : TextError(message), case_(errorCase) {}
    Case case_;
};

// The plugin's error for one thrown by the library or the file system, for
// the method and the URL text of the operation.
FilesystemError mapLibraryError(const std::exception_ptr& error, ZPHFileMethod method, const std::string& urlText);

// Rejects with the error's message and code, no error object and no data.
// It is always the call's last answer, also for a call kept open.
void rejectWithError(const CallPtr& call, const FilesystemError& error);
