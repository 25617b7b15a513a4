// The plugin's errors: messages, codes, and how library and system errors map to them.
#include "plugins/files/filesystem/FilesystemError.h"

#include <gtest/gtest.h>

#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEErrors.h"

namespace {

using Case = FilesystemError::Case;

// Each row builds an error through its factory and pins down the three things callers see: the
// case, the fixed code string and the message. An empty path or URL drops the quoted part instead
// of printing empty quotes. The embedded NUL row uses explicit lengths (8 and 24) so the NUL is
// kept, which shows the path is copied whole into the message and not cut at the NUL.
TEST(FilesystemError, MessagesAndCodes) {
    const std::string url = "file:///d/a.txt";
    // One expectation per factory; a message is compared as an exact std::string, so any change to
    // punctuation or spacing fails here.
    struct Row {
        FilesystemError error;
        Case errorCase;
        std::string code;
        std::string message;
    } rows[] = {
        {FilesystemError::invalidInput(ZPHFileMethod::stat), Case::invalidInput, "QV-PLUG-FILE-0005",
         "The 'stat' input parameters aren't valid."},
        {FilesystemError::invalidPath("../x"), Case::invalidPath, "QV-PLUG-FILE-0006", "Invalid '../x' path."},
        {FilesystemError::invalidPath(""), Case::invalidPath, "QV-PLUG-FILE-0006", "Invalid path."},
        {FilesystemError::invalidPath(std::string("ten\0.bin", 8)), Case::invalidPath, "QV-PLUG-FILE-0006",
         std::string("Invalid 'ten\0.bin' path.", 24)},
        {FilesystemError::fileNotFound(ZPHFileMethod::readFile, url), Case::fileNotFound, "QV-PLUG-FILE-0008",
         "'readFile' failed because file at '" + url + "' does not exist."},
        {FilesystemError::fileNotFound(ZPHFileMethod::readFile, ""), Case::fileNotFound, "QV-PLUG-FILE-0008",
         "'readFile' failed because file does not exist."},
        {FilesystemError::directoryAlreadyExists(url), Case::directoryAlreadyExists, "QV-PLUG-FILE-0010",
         "Directory at '" + url + "' already exists, cannot be overwritten."},
        {FilesystemError::operationFailed(ZPHFileMethod::copy, "No space left on device"), Case::operationFailed,
         "QV-PLUG-FILE-0013", "'copy' failed with: No space left on device"},
        {FilesystemError::bridgeNotInitialised(), Case::bridgeNotInitialised, "QV-PLUG-FILE-0004",
         "Pellora bridge isn't initialized."},
        {FilesystemError::parentDirectoryMissing(), Case::parentDirectoryMissing, "QV-PLUG-FILE-0011",
         "Missing parent directory - possibly recursive=false was passed or parent directory creation failed."},
        {FilesystemError::cannotDeleteChildren(), Case::cannotDeleteChildren, "QV-PLUG-FILE-0012",
         "Cannot delete directory with children; received recursive=false but directory has contents."},
    };
    // The row's message is streamed into the case and code failures so a failing row can be told
    // apart from the others.
    for (const auto& row : rows) {
        EXPECT_EQ(row.error.errorCase(), row.errorCase) << row.message;
        EXPECT_EQ(row.error.code(), row.code) << row.message;
        EXPECT_EQ(row.error.message(), row.message);
    }
}

// mapLibraryError takes whatever was thrown, as a std::exception_ptr, plus the method and URL of
// the operation. The library's directory, file and chunk errors with a plugin counterpart become
// that case. Everything else, including std::system_error, becomes operationFailed, whose message
// is the method name followed by the exception's own description.
TEST(FilesystemError, LibraryAndSystemErrorsMapToThePluginsCases) {
    // The trailing slash matters: the fileNotFound row expects exactly this URL in its message,
    // while the thrown library error carries "/d/x".
    const std::string url = "file:///d/x/";
    struct Row {
        // Held as exception_ptr so rows can mix unrelated exception types in one array.
        std::exception_ptr thrown;
        Case errorCase;
        std::string message;
    } rows[] = {
        {std::make_exception_ptr(ZPHFILEDirectoryManagerError(ZPHFILEDirectoryManagerError::Case::alreadyExists)),
         Case::directoryAlreadyExists, "Directory at '" + url + "' already exists, cannot be overwritten."},
        {std::make_exception_ptr(ZPHFILEDirectoryManagerError(ZPHFILEDirectoryManagerError::Case::notEmpty)),
         Case::cannotDeleteChildren,
         "Cannot delete directory with children; received recursive=false but directory has contents."},
        // The URL of the operation, not the library's path.
        {std::make_exception_ptr(ZPHFILEFileManagerError::fileNotFound("/d/x")), Case::fileNotFound,
         "'mkdir' failed because file at '" + url + "' does not exist."},
        {std::make_exception_ptr(ZPHFILEFileManagerError::missingParentFolder()), Case::parentDirectoryMissing,
         "Missing parent directory - possibly recursive=false was passed or parent directory creation failed."},
        {std::make_exception_ptr(ZPHFILEFileManagerError::cantDecodeData(ZPHFILEStringEncoding::utf8)),
         Case::operationFailed, "'mkdir' failed with: Can't decode data using encoding .utf8."},
        {std::make_exception_ptr(ZPHFILEFileManagerError::directoryNotFound("/d")), Case::operationFailed,
         "'mkdir' failed with: Can't find directory at path '/d'."},
        {std::make_exception_ptr(ZPHFILEChunkPublisherError::notAbleToReadFile()), Case::operationFailed,
         "'mkdir' failed with: Can't read file."},
        {std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::permission_denied))),
         Case::operationFailed, "'mkdir' failed with: Permission denied"},
        {std::make_exception_ptr(ZPHFILEFileManagerError::cantCreateURL("x y")), Case::operationFailed,
         "'mkdir' failed with: Can't create URL for path 'x y'."},
    };
    for (const auto& row : rows) {
        // Every row is mapped as 'mkdir', which is why each operationFailed message starts with
        // "'mkdir' failed with:".
        const FilesystemError mapped = mapLibraryError(row.thrown, ZPHFileMethod::mkdir, url);
        EXPECT_EQ(mapped.errorCase(), row.errorCase) << row.message;
        EXPECT_EQ(mapped.message(), row.message);
    }
}

// The lookup is exact and case-sensitive, so "Copy" finds nothing. "downloadFile" also finds
// nothing, although the plugin publishes a method of that name.
TEST(FilesystemError, MethodNamesMatchExactly) {
    EXPECT_EQ(fileMethodFromRawValue("readFileInChunks"), ZPHFileMethod::readFileInChunks);
    EXPECT_EQ(fileMethodFromRawValue("copy"), ZPHFileMethod::copy);
    EXPECT_EQ(fileMethodFromRawValue("Copy"), std::nullopt);
    EXPECT_EQ(fileMethodFromRawValue("downloadFile"), std::nullopt);
    // rawValue gives back the same spelling fileMethodFromRawValue accepts.
    EXPECT_EQ(rawValue(ZPHFileMethod::deleteFile), "deleteFile");
}

}  // namespace
