#pragma once
// The file manager library's errors. Each type has its cases; its message
// (what(), the localized description) is fixed per case. Two errors are
// equal when they are the same case with equal payloads.
//
// The library also passes on the file system's own failures, as
// std::system_error carrying the errno (`throwPlatformError`).

#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/foundation/TextError.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEModels.h"

// Base of every library error.
class ZPHFILEError : public TextError {
public:
    using TextError::TextError;
};

class ZPHFILEDirectoryManagerError : public ZPHFILEError {
public:
    enum class Case { notEmpty, alreadyExists };

    explicit ZPHFILEDirectoryManagerError(Case errorCase);
    Case errorCase() const { return case_; }
    bool operator==(const ZPHFILEDirectoryManagerError& other) const { return case_ == other.case_; }

private:
    Case case_;
};

class ZPHFILEFileManagerError : public ZPHFILEError {
public:
    enum class Case { cantCreateURL, cantDecodeData, directoryNotFound, fileNotFound, missingParentFolder };

    static ZPHFILEFileManagerError cantCreateURL(std::string forPath);
    static ZPHFILEFileManagerError cantDecodeData(ZPHFILEStringEncoding usingEncoding);
    static ZPHFILEFileManagerError directoryNotFound(std::string atPath);
    static ZPHFILEFileManagerError fileNotFound(std::string atPath);
    static ZPHFILEFileManagerError missingParentFolder();

    Case errorCase() const { return case_; }
    // The path of cantCreateURL, directoryNotFound and fileNotFound.
    const std::string& path() const { return path_; }
    // The encoding of cantDecodeData.
    std::optional<ZPHFILEStringEncoding> encoding() const { return encoding_; }
    bool operator==(const ZPHFILEFileManagerError& other) const {
        return case_ == other.case_ && path_ == other.path_ && encoding_ == other.encoding_;
    }

private:
    ZPHFILEFileManagerError(Case errorCase, const std::string& message, std::string path,
                            std::optional<ZPHFILEStringEncoding> encoding);
    Case case_;
    std::string path_;
    std::optional<ZPHFILEStringEncoding> encoding_;
};

class ZPHFILEChunkPublisherError : public ZPHFILEError {
public:
    enum class Case { cantEncodeData, notAbleToReadFile };

    static ZPHFILEChunkPublisherError cantEncodeData(ZPHFILEStringEncoding usingEncoding);
    static ZPHFILEChunkPublisherError notAbleToReadFile();

    Case errorCase() const { return case_; }
    std::optional<ZPHFILEStringEncoding> encoding() const { return encoding_; }
    bool operator==(const ZPHFILEChunkPublisherError& other) const {
        return case_ == other.case_ && encoding_ == other.encoding_;
    }

private:
    ZPHFILEChunkPublisherError(Case errorCase, const std::string& message,
                               std::optional<ZPHFILEStringEncoding> encoding);
    Case case_;
    std::optional<ZPHFILEStringEncoding> encoding_;
};

// A failure of the file system, passed on as it came.
[[noreturn]] void throwPlatformError(std::error_code error);
// Throws when `error` is set.
inline void checkPlatformError(const std::error_code& error) {
    if (error) throwPlatformError(error);
}

// The text a user is shown for an error: a library error's message, the
// system's text for an errno ("No space left on device"), what() otherwise.
std::string localizedDescription(const std::exception& error);
std::string localizedDescription(const std::exception_ptr& error);
