// The operations that change files: writing, appending, removing, renaming
// and copying.
#include <cerrno>
#include <optional>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/AtomicFileWriter.h"
#include "platform/foundation/StagingFolder.h"
#include "platform/foundation/TemporaryFiles.h"

#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEErrors.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILELocations.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEManager.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEPaths.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILETextCodec.h"

namespace fs = std::filesystem;

namespace {

std::string_view bytesOf(const ZPHFILEBytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The bytes as the file's new contents, written in the staging folder (or
// beside the file), synced and renamed over it: a reader, or the disk after a
// power cut, finds the old file or the whole new one.
void replaceContents(const std::shared_ptr<FileSystem>& fileSystem, const fs::path& target, std::string_view bytes,
                     fs::perms permissions, std::optional<fs::path> stagingFolder) {
    std::error_code error;
    const AtomicWriteOptions options{.permissions = permissions, .stagingFolder = std::move(stagingFolder)};
    if (!writeFileAtomically(target, bytes, error, options, fileSystem)) throwPlatformError(error);
}

// A copy of `from` under a temporary name in `folder`, renamed to `to`;
// EXDEV when the folder is on another file system. The copy is removed on failure.
void copyThrough(FileSystem& fileSystem, const fs::path& folder, const fs::path& from, const fs::path& to,
                 bool replacesWithFolder, std::error_code& error) {
    const fs::path copy = TemporaryFiles::unusedName(fileSystem, folder, to.filename().string(), error);
    if (error) return;
    fileSystem.copy(from, copy, error);
    if (!error && replacesWithFolder) fileSystem.remove(to, error);
    if (!error) fileSystem.rename(copy, to, error);
    if (error) {
        std::error_code ignored;
        fileSystem.removeAll(copy, ignored);
    }
}

}  // namespace

void ZPHFILEManager::writeReplacing(const fs::path& path, std::string_view bytes) const {
    auto fileSystem = this->fileSystem();
    fs::path target = path;
    if (statusAt(path, false).type == FileType::symlink) {
        // Written where the link leads (inside the app folders: its URL was resolved).
        auto reached = physicalPath(path, *fileSystem);
        if (!reached) throwPlatformError(std::make_error_code(std::errc::too_many_symbolic_link_levels));
        target = *reached;
    }
    const FileStatus existing = statusAt(target, true);
    replaceContents(fileSystem, target, bytes, existing.isRegular() ? existing.permissions : defaultFilePermissions,
                    stagingFolder(target.parent_path()));
}

void ZPHFILEManager::saveFile(const Url& url, const ZPHFILEEncodingValueMapper& value,
                              bool includeIntermediateDirectories) const {
    const fs::path path = fileSystemPath(url);
    if (!statusAt(path.parent_path(), true).exists()) {
        if (!includeIntermediateDirectories) throw ZPHFILEFileManagerError::missingParentFolder();
        makeDirectory(path.parent_path(), true);
    }
    if (const auto* bytes = value.bytes()) {
        writeReplacing(path, bytesOf(bytes->value));
        return;
    }
    const auto& text = *value.text();
    auto encoded = encodeText(text.value, text.encoding);
    if (!encoded) throwPlatformError(std::make_error_code(std::errc::illegal_byte_sequence));
    writeReplacing(path, *encoded);
}

void ZPHFILEManager::appendToFile(const Url& url, const ZPHFILEEncodingValueMapper& value,
                                  bool includeIntermediateDirectories) const {
    const fs::path path = fileSystemPath(url);
    if (!statusAt(path, true).exists()) {
        saveFile(url, value, includeIntermediateDirectories);
        return;
    }
    auto fileSystem = this->fileSystem();
    std::error_code error;
    auto file = fileSystem->open(path, OpenMode::append, error);
    checkPlatformError(error);
    const std::uint64_t sizeBefore = file->size(error);
    checkPlatformError(error);
    std::string encoded;
    if (const auto* text = value.text()) {
        // A mark belongs only at the start of a file.
        auto bytes = encodeText(text->value, text->encoding, sizeBefore == 0);
        if (!bytes) throw ZPHFILEFileManagerError::cantDecodeData(text->encoding);
        encoded = std::move(*bytes);
    }
    file->write(value.bytes() ? bytesOf(value.bytes()->value) : std::string_view(encoded), error);
    if (error) {
        std::error_code ignored;  // best effort: the file as long as it was
        file->truncate(sizeBefore, ignored);
        throwPlatformError(error);
    }
    file->close(error);
    checkPlatformError(error);
}

void ZPHFILEManager::removeFile(const Url& url) const {
    const fs::path path = fileSystemPath(url);
    if (!statusAt(path, false).exists()) throw ZPHFILEFileManagerError::fileNotFound(url.decodedPath());
    std::error_code error;
    fileSystem()->removeAll(path, error);
    checkPlatformError(error);
}

bool ZPHFILEManager::isSameItem(const fs::path& source, const fs::path& destination) const {
    const FileStatus from = statusAt(source, true);
    const FileStatus to = statusAt(destination, true);
    return from.exists() && to.exists() && from.id == to.id;
}

std::optional<fs::path> ZPHFILEManager::stagingFolder(const fs::path& targetFolder) const {
    auto container = AppContainer::current();
    if (!container) return std::nullopt;
    std::error_code error;
    auto folder = StagingFolder::forTarget(*fileSystem(), *container, targetFolder, error);
    checkPlatformError(error);
    return folder;
}

void ZPHFILEManager::copyInPlace(const fs::path& from, const fs::path& to) const {
    auto fileSystem = this->fileSystem();
    // A folder cannot be renamed over a file: the file goes first.
    const bool replacesWithFolder = statusAt(from, false).isDirectory() && statusAt(to, false).exists();
    // Staged where a rename can put it in place, chosen before anything is copied: a
    // rename that fails across file systems would come after the old item went.
    const auto staging = stagingFolder(to.parent_path());
    std::error_code error;
    copyThrough(*fileSystem, staging.value_or(to.parent_path()), from, to, replacesWithFolder, error);
    checkPlatformError(error);
}

bool ZPHFILEManager::needsTransfer(const Url& source, const Url& destination) const {
    const fs::path from = fileSystemPath(source);
    const fs::path to = fileSystemPath(destination);
    if (!statusAt(from, false).exists()) throw ZPHFILEFileManagerError::fileNotFound(source.decodedPath());
    if (source == destination || isSameItem(from, to)) return false;
    if (statusAt(to, true).isDirectory()) throwPlatformError(std::make_error_code(std::errc::file_exists));
    return true;
}

void ZPHFILEManager::renameItem(const Url& source, const Url& destination) const {
    if (!needsTransfer(source, destination)) return;
    const fs::path from = fileSystemPath(source);
    const fs::path to = fileSystemPath(destination);
    auto fileSystem = this->fileSystem();
    std::error_code error;
    // rename(2) replaces a file at the destination in one step, but puts no folder over a file.
    if (statusAt(from, false).isDirectory() && statusAt(to, false).exists()) {
        fileSystem->remove(to, error);
        checkPlatformError(error);
    }
    fileSystem->rename(from, to, error);
    if (error.value() == EXDEV) {
        // Another file system: copied over, then the source removed. Should
        // the removal fail, the complete copy stays.
        copyInPlace(from, to);
        error.clear();
        fileSystem->removeAll(from, error);
    }
    checkPlatformError(error);
}

void ZPHFILEManager::copyItem(const Url& source, const Url& destination) const {
    if (!needsTransfer(source, destination)) return;
    const fs::path from = fileSystemPath(source);
    const fs::path to = fileSystemPath(destination);
    auto fileSystem = this->fileSystem();
    auto reachedFrom = physicalPath(from, *fileSystem);
    auto reachedTo = physicalPath(to.parent_path(), *fileSystem);
    if (!reachedFrom || !reachedTo || isWithin(*reachedTo / to.filename(), *reachedFrom)) {
        throwPlatformError(std::make_error_code(std::errc::invalid_argument));  // a folder into itself
    }
    copyInPlace(from, to);
}
