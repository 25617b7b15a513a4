#pragma once
// The file manager library: turns a path and a search path into a file URL,
// and carries out every directory and file operation of the filesystem
// plugin on such URLs (contracts in ZPHFILEInterfaces.h).
//
// Every call goes through a FileSystem: the one it was made with, or, when
// made without one, FileSystem::current() at the time of the call (so a
// test's fault-injecting one is used). The app folders are those of
// AppContainer::current(). No state of its own: any thread may call it; two
// calls on the same path at once are not coordinated.
//
// Paths from outside never reach out of their folder: "." and ".." are
// resolved and symbolic links followed before the containment check, and a
// trailing "/" (a folder hint of the URL) is dropped before each system call.

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/foundation/FileSystem.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEInterfaces.h"

class ZPHFILEManager final : public ZPHFILEService {
public:
    explicit ZPHFILEManager(std::shared_ptr<FileSystem> fileManager = nullptr);

    void createDirectory(const Url& url, bool includeIntermediateDirectories) const override;
    void removeDirectory(const Url& url, bool includeIntermediateDirectories) const override;
    std::vector<Url> listDirectory(const Url& url) const override;

    ZPHFILEEncodingValueMapper readEntireFile(const Url& url, const ZPHFILEEncoding& encoding) const override;
    ZPHFILEChunkPublisher makeChunkPublisher(const Url& url, const ZPHFILEEncoding& encoding,
                                             std::int64_t chunkSize) const override;
    ZPHFILEEncodingValueMapper readFileRange(const Url& url, const ZPHFILEEncoding& encoding, std::int64_t offset,
                                             std::int64_t length) const override;
    ZPHFILEChunkPublisher makeChunkPublisher(const Url& url, const ZPHFILEEncoding& encoding, std::int64_t chunkSize,
                                             std::int64_t offset, std::int64_t length) const override;
    Url resolveFileURL(const std::string& path, const ZPHFILESearchPath& searchPath) const override;
    Url resolveItemURL(const std::string& path, const ZPHFILESearchPath& searchPath) const override;
    void removeFile(const Url& url) const override;
    void saveFile(const Url& url, const ZPHFILEEncodingValueMapper& value,
                  bool includeIntermediateDirectories) const override;
    void appendToFile(const Url& url, const ZPHFILEEncodingValueMapper& value,
                      bool includeIntermediateDirectories) const override;
    ZPHFILEItemAttributeModel itemAttributes(const Url& url) const override;
    void renameItem(const Url& source, const Url& destination) const override;
    void copyItem(const Url& source, const Url& destination) const override;
    bool isAppFolder(const Url& url) const override;
    bool namesReservedItem(const Url& url) const override;

private:
    std::shared_ptr<FileSystem> fileSystem() const;
    // resolveFileURL; a link at the end is checked where it leads or, when
    // not `followLastLink`, as the item itself.
    Url resolve(const std::string& path, const ZPHFILESearchPath& searchPath, bool followLastLink) const;
    // Where a file's new contents or a copy for `targetFolder` is made
    // before it is renamed into place (StagingFolder.h); none without a
    // container (beside the target then). A staging folder that cannot be
    // made throws.
    std::optional<std::filesystem::path> stagingFolder(const std::filesystem::path& targetFolder) const;
    // The status of what is at the path (following links or not); a failed
    // look-up throws.
    FileStatus statusAt(const std::filesystem::path& path, bool followLinks) const;
    void makeDirectory(const std::filesystem::path& path, bool includeIntermediateDirectories) const;
    void writeReplacing(const std::filesystem::path& path, std::string_view bytes) const;
    // Puts a copy of `from` at `to` in one step (copied beside it, renamed over it).
    void copyInPlace(const std::filesystem::path& from, const std::filesystem::path& to) const;
    // True when both paths reach the same item.
    bool isSameItem(const std::filesystem::path& source, const std::filesystem::path& destination) const;
    // The checks rename and copy share: fileNotFound for a missing source,
    // EEXIST for a folder at the destination (it stays); false when both
    // name the same item, so there is nothing to do.
    bool needsTransfer(const Url& source, const Url& destination) const;

    std::shared_ptr<FileSystem> fileManager_;  // none: FileSystem::current(); constant after construction
};
