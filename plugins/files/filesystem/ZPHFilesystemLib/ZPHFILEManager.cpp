/*
 * Turns caller paths into file URLs confined to the app folders and carries out the directory,
 * reading and attribute operations on such URLs. Each operation gets its FileSystem through
 * fileSystem() and checks what is at the path with statusAt, whose failed look-ups throw. It then
 * calls the file system and turns any error code into a thrown error. resolveFileURL and
 * resolveItemURL share resolve and differ only in whether a link at the end is followed for the
 * containment check. Listings and emptiness checks go through userEntries, so reserved working
 * folders are never reported.
 */
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEManager.h"

#include <algorithm>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileUrl.h"
#include "platform/foundation/ReservedNames.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEErrors.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILELocations.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEPaths.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILETextCodec.h"

namespace fs = std::filesystem;

namespace {

// A file URL (or a plain path) on this device.
bool isLocalFileUrl(const Url& url) {
    if (!url.scheme().empty() && !url.isFileUrl()) return false;
    return url.host().empty() || url.host() == "localhost";
}

// The path lexically normal, without a trailing "/".
fs::path normalPath(const std::string& path) {
    std::string text = fs::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The content the bytes are in the encoding; nothing when they are no text in it.
std::optional<ZPHFILEEncodingValueMapper> contentOf(std::string bytes, const ZPHFILEEncoding& encoding) {
    // A byte buffer takes the bytes as they are and never fails, so textEncoding is only
    // dereferenced for text encodings.
    if (encoding.isByteBuffer()) return ZPHFILEEncodingValueMapper::byteBuffer(ZPHFILEBytes(bytes.begin(), bytes.end()));
    auto text = decodeText(std::move(bytes), *encoding.textEncoding);
    if (!text) return std::nullopt;
    return ZPHFILEEncodingValueMapper::string(*encoding.textEncoding, std::move(*text));
}

// A folder's entries as the web application sees them: without the
// program's staging folder (StagingFolder.h) and the working folder of a
// database folder's move, which it can't have made.
std::vector<std::string> userEntries(std::vector<std::string> names) {
    std::erase_if(names, [](const std::string& name) {
        return name == ReservedNames::stagingFolder || ReservedNames::isFolderMove(name);
    });
    return names;
}

}  // namespace

ZPHFILEManager::ZPHFILEManager(std::shared_ptr<FileSystem> fileManager) : fileManager_(std::move(fileManager)) {}

std::shared_ptr<FileSystem> ZPHFILEManager::fileSystem() const {
    // Chosen on each call, so with no FileSystem given at construction, whichever one is current
    // at the time is used.
    return fileManager_ ? fileManager_ : FileSystem::current();
}

FileStatus ZPHFILEManager::statusAt(const fs::path& path, bool followLinks) const {
    auto fileSystem = this->fileSystem();
    std::error_code error;
    FileStatus status = followLinks ? fileSystem->status(path, error) : fileSystem->linkStatus(path, error);
    // Any error the look-up set is thrown here; otherwise the status is returned as found.
    checkPlatformError(error);
    return status;
}

// MARK: - Locations

Url ZPHFILEManager::resolveFileURL(const std::string& path, const ZPHFILESearchPath& searchPath) const {
    return resolve(path, searchPath, true);
}

Url ZPHFILEManager::resolveItemURL(const std::string& path, const ZPHFILESearchPath& searchPath) const {
    return resolve(path, searchPath, false);
}

Url ZPHFILEManager::resolve(const std::string& path, const ZPHFILESearchPath& searchPath, bool followLastLink) const {
    std::string decoded;
    std::vector<fs::path> folders;
    if (searchPath.isRaw()) {
        auto url = Url::parse(path);
        if (!url || !isLocalFileUrl(*url)) throw ZPHFILEFileManagerError::cantCreateURL(path);
        decoded = url->decodedPath();
        // A raw URL may point inside any of the app data folders.
        folders = appDataFolders();
    } else {
        auto folder = searchPathFolder(*searchPath.type);
        if (!folder) throw ZPHFILEFileManagerError::directoryNotFound(path);
        decoded = folder->string();
        // Appended as text: an absolute path stays below the folder.
        if (!path.empty()) decoded += "/" + path;
        // Folder "/c/Documents" and path "/x" give "/c/Documents//x", which normalPath makes
        // "/c/Documents/x", inside the folder.
        folders = {*folder};
    }
    // Refuses empty and relative paths, and a NUL, at which a C-string system call would cut the
    // path short.
    if (decoded.empty() || decoded.front() != '/' || decoded.find('\0') != std::string::npos) {
        throw ZPHFILEFileManagerError::cantCreateURL(path);
    }
    auto fileSystem = this->fileSystem();
    const fs::path lexical = normalPath(decoded);
    // Containment is checked on the normalised path, so ".." steps that climb above the folder are
    // caught before any URL is built.
    if (!reachesInside(lexical, folders, *fileSystem, followLastLink)) {
        throw ZPHFILEFileManagerError::cantCreateURL(path);
    }
    // normalPath dropped the trailing slash, so the folder hint is taken from the decoded text.
    return normaliseURL(fileUrlForPath(lexical.string(), decoded.back() == '/'), *fileSystem);
}

bool ZPHFILEManager::isAppFolder(const Url& url) const {
    auto fileSystem = this->fileSystem();
    const fs::path path = normalPath(fileSystemPath(url).string());
    // The item itself: links on the way are followed, a link at the end is the item.
    auto item = physicalPath(path, *fileSystem, false);
    if (!item) return true;  // no telling where it leads: treated as one
    for (const fs::path& folder : appDataFolders()) {
        auto physicalFolder = physicalPath(normalPath(folder.string()), *fileSystem);
        // A match is either the same normalised path or the same physical item once links are
        // followed.
        if (path == normalPath(folder.string()) || (physicalFolder && *item == *physicalFolder)) return true;
    }
    return false;
}

bool ZPHFILEManager::namesReservedItem(const Url& url) const {
    auto fileSystem = this->fileSystem();
    const auto container = AppContainer::current();
    const fs::path path = normalPath(fileSystemPath(url).string());
    const auto reservedBelow = [](const fs::path& item, const fs::path& home) {
        const fs::path relative = item.lexically_relative(home);
        return std::any_of(relative.begin(), relative.end(),
                           [](const fs::path& name) { return ReservedNames::isReserved(name.string()); });
    };
    // Without a container the parent is the base, so only the last name is checked.
    const fs::path home = container ? container->homeFolder() : path.parent_path();
    // Each component below the base is tested: base "/h" and item "/h/a/b" test "a" and then "b".
    if (reservedBelow(path, home)) return true;
    const auto reached = physicalPath(path, *fileSystem);
    const auto reachedHome = physicalPath(home, *fileSystem);
    // Repeated on the physical paths so a link cannot hide a reserved name; if either path cannot
    // be resolved, the answer is false.
    return reached && reachedHome && reservedBelow(*reached, *reachedHome);
}

// MARK: - Directories

void ZPHFILEManager::makeDirectory(const fs::path& path, bool includeIntermediateDirectories) const {
    auto fileSystem = this->fileSystem();
    std::error_code error;
    if (includeIntermediateDirectories) fileSystem->createDirectories(path, error);
    else fileSystem->createDirectory(path, error);
    checkPlatformError(error);
}

void ZPHFILEManager::createDirectory(const Url& url, bool includeIntermediateDirectories) const {
    const fs::path path = fileSystemPath(url);
    if (!includeIntermediateDirectories && !statusAt(path.parent_path(), true).exists()) {
        throw ZPHFILEFileManagerError::missingParentFolder();
    }
    // Link status: even a link leading nowhere counts as an existing item here.
    if (statusAt(path, false).exists()) {
        throw ZPHFILEDirectoryManagerError(ZPHFILEDirectoryManagerError::Case::alreadyExists);
    }
    makeDirectory(path, includeIntermediateDirectories);
}

void ZPHFILEManager::removeDirectory(const Url& url, bool includeIntermediateDirectories) const {
    const fs::path path = fileSystemPath(url);
    if (!statusAt(path, false).exists()) throw ZPHFILEFileManagerError::fileNotFound(url.decodedPath());
    auto fileSystem = this->fileSystem();
    std::error_code error;
    if (!includeIntermediateDirectories) {
        const auto entries = userEntries(fileSystem->list(path, error));
        checkPlatformError(error);
        // A folder holding only the staging folder or a folder move's working folder counts as
        // empty, and removeAll below deletes those too.
        if (!entries.empty()) throw ZPHFILEDirectoryManagerError(ZPHFILEDirectoryManagerError::Case::notEmpty);
    }
    // Also used when includeIntermediateDirectories is true, removing the whole tree without the
    // emptiness check.
    fileSystem->removeAll(path, error);
    checkPlatformError(error);
}

std::vector<Url> ZPHFILEManager::listDirectory(const Url& url) const {
    const fs::path path = fileSystemPath(url);
    // Links are followed here, so a link to a folder lists that folder.
    if (!statusAt(path, true).exists()) throw ZPHFILEFileManagerError::fileNotFound(url.decodedPath());
    auto fileSystem = this->fileSystem();
    std::error_code error;
    const auto names = userEntries(fileSystem->list(path, error));
    checkPlatformError(error);
    std::vector<Url> entries;
    entries.reserve(names.size());
    for (const auto& name : names) {
        std::error_code ignored;  // an entry gone meanwhile is listed as a file
        const bool isFolder = fileSystem->linkStatus(path / name, ignored).isDirectory();
        // isFolder becomes the entry's trailing-slash hint; a link to a folder is not a folder by
        // its link status and gets none.
        entries.push_back(appendingPathComponent(url, name, isFolder));
    }
    return entries;
}

// MARK: - Reading

ZPHFILEEncodingValueMapper ZPHFILEManager::readEntireFile(const Url& url, const ZPHFILEEncoding& encoding) const {
    // Offset 0 and length -1 mean the whole file.
    return readFileRange(url, encoding, 0, -1);
}

ZPHFILEEncodingValueMapper ZPHFILEManager::readFileRange(const Url& url, const ZPHFILEEncoding& encoding,
                                                         std::int64_t offset, std::int64_t length) const {
    const fs::path path = fileSystemPath(url);
    if (!statusAt(path, true).exists()) throw ZPHFILEFileManagerError::fileNotFound(url.decodedPath());
    auto fileSystem = this->fileSystem();
    std::error_code error;
    auto file = fileSystem->open(path, OpenMode::read, error);
    checkPlatformError(error);
    // Offsets of 0 or below start at the first byte.
    const std::uint64_t start = offset >= 1 ? static_cast<std::uint64_t>(offset) : 0;
    if (start > 0) {
        file->seek(start, error);
        checkPlatformError(error);
    }
    // The length it has now: bytes added while it is read are not waited for.
    const std::uint64_t size = file->size(error);
    checkPlatformError(error);
    std::uint64_t wanted = size > start ? size - start : 0;
    // Size 100, offset 30 and length 50 give min(70, 50) = 50; offset 120 gives 0; a length of 0
    // or below reads to the end.
    if (length >= 1) wanted = std::min(wanted, static_cast<std::uint64_t>(length));
    std::string bytes(wanted, '\0');
    // The read may return fewer bytes than asked for, so the buffer is cut to what was read.
    bytes.resize(file->read(bytes, error));
    checkPlatformError(error);
    // Closing a file that was only read cannot lose anything: its error is dropped.
    std::error_code ignored;
    file->close(ignored);
    auto content = contentOf(std::move(bytes), encoding);
    // A failed decode of a whole-file read throws the platform's illegal byte sequence error; any
    // other range throws cantDecodeData below.
    if (!content && offset <= 0 && length <= 0) throwPlatformError(std::make_error_code(std::errc::illegal_byte_sequence));
    // Only a text encoding can fail to decode, so textEncoding is set here.
    if (!content) throw ZPHFILEFileManagerError::cantDecodeData(*encoding.textEncoding);
    return std::move(*content);
}

ZPHFILEChunkPublisher ZPHFILEManager::makeChunkPublisher(const Url& url, const ZPHFILEEncoding& encoding,
                                                         std::int64_t chunkSize) const {
    // Passes the same 0 and -1 that readEntireFile gives readFileRange.
    return makeChunkPublisher(url, encoding, chunkSize, 0, -1);
}

ZPHFILEChunkPublisher ZPHFILEManager::makeChunkPublisher(const Url& url, const ZPHFILEEncoding& encoding,
                                                         std::int64_t chunkSize, std::int64_t offset,
                                                         std::int64_t length) const {
    if (!statusAt(fileSystemPath(url), true).exists()) throw ZPHFILEFileManagerError::fileNotFound(url.decodedPath());
    // A missing file throws here, before the publisher is built; the publisher gets the FileSystem
    // chosen at this call.
    return ZPHFILEChunkPublisher(url, chunkSize, encoding, offset, length, fileSystem());
}

ZPHFILEItemAttributeModel ZPHFILEManager::itemAttributes(const Url& url) const {
    // Link status: a link's own attributes are reported, even for a link leading nowhere.
    const FileStatus status = statusAt(fileSystemPath(url), false);
    if (!status.exists()) throw ZPHFILEFileManagerError::fileNotFound(url.decodedPath());
    return ZPHFILEItemAttributeModel::fromAttributes(status);
}
