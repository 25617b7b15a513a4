/*
 * Builds the library errors' messages from their cases and turns exceptions into the text a user
 * is shown. Each factory passes a fixed message, plus its path or encoding, to a private
 * constructor. localizedDescription prefers a system_error's code message and falls back to
 * errorMessage; the exception_ptr form rethrows the error to reach that same path.
 */
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEErrors.h"

namespace {

std::string directoryMessage(ZPHFILEDirectoryManagerError::Case errorCase) {
    switch (errorCase) {
    case ZPHFILEDirectoryManagerError::Case::notEmpty: return "Directory is not empty.";
    case ZPHFILEDirectoryManagerError::Case::alreadyExists:
        return "The directory you are trying to create already exists.";
    }
    // Reached only for a value outside the enum's cases, which gets an empty message.
    return {};
}

// The encoding's raw value and a full stop are appended to the lead text as it stands.
std::string withRawValue(const char* lead, ZPHFILEStringEncoding encoding) {
    return std::string(lead) + std::string(rawValue(encoding)) + ".";
}

}  // namespace

ZPHFILEDirectoryManagerError::ZPHFILEDirectoryManagerError(Case errorCase)
    : ZPHFILEError(directoryMessage(errorCase)), case_(errorCase) {}

ZPHFILEFileManagerError::ZPHFILEFileManagerError(Case errorCase, const std::string& message, std::string path,
                                                 std::optional<ZPHFILEStringEncoding> encoding)
    : ZPHFILEError(message), case_(errorCase), path_(std::move(path)), encoding_(encoding) {}

ZPHFILEFileManagerError ZPHFILEFileManagerError::cantCreateURL(std::string forPath) {
    return {Case::cantCreateURL, "Can't create URL for path '" + forPath + "'.", forPath, std::nullopt};
}

ZPHFILEFileManagerError ZPHFILEFileManagerError::cantDecodeData(ZPHFILEStringEncoding usingEncoding) {
    // The path is left empty, so two such errors compare by encoding alone.
    return {Case::cantDecodeData, withRawValue("Can't decode data using encoding .", usingEncoding), {},
            usingEncoding};
}

ZPHFILEFileManagerError ZPHFILEFileManagerError::directoryNotFound(std::string atPath) {
    return {Case::directoryNotFound, "Can't find directory at path '" + atPath + "'.", atPath, std::nullopt};
}

ZPHFILEFileManagerError ZPHFILEFileManagerError::fileNotFound(std::string atPath) {
    return {Case::fileNotFound, "Can't find file at path '" + atPath + "'.", atPath, std::nullopt};
}

ZPHFILEFileManagerError ZPHFILEFileManagerError::missingParentFolder() {
    return {Case::missingParentFolder, "Parent folder doesn't exist.", {}, std::nullopt};
}

ZPHFILEChunkPublisherError::ZPHFILEChunkPublisherError(Case errorCase, const std::string& message,
                                                       std::optional<ZPHFILEStringEncoding> encoding)
    : ZPHFILEError(message), case_(errorCase), encoding_(encoding) {}

ZPHFILEChunkPublisherError ZPHFILEChunkPublisherError::cantEncodeData(ZPHFILEStringEncoding usingEncoding) {
    return {Case::cantEncodeData, withRawValue("Can't encode data using encoding .", usingEncoding), usingEncoding};
}

ZPHFILEChunkPublisherError ZPHFILEChunkPublisherError::notAbleToReadFile() {
    return {Case::notAbleToReadFile, "Can't read file.", std::nullopt};
}

// The code is passed on unchanged, keeping its category and errno for localizedDescription.
void throwPlatformError(std::error_code error) { throw std::system_error(error); }

std::string localizedDescription(const std::exception& error) {
    // A system_error is shown by its code's message alone, rather than by what(), which may carry
    // more text.
    if (const auto* platform = dynamic_cast<const std::system_error*>(&error)) return platform->code().message();
    return errorMessage(error);
}

std::string localizedDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return localizedDescription(caught);
    } catch (...) {
        // Exceptions not derived from std::exception get this fixed text.
        return "Unknown error";
    }
}
