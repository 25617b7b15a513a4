#pragma once
// The real file system, over the POSIX calls. Stateless: one instance serves
// every thread (FileSystem::posix()).
//
// Only files and folders are opened or copied: a FIFO, socket or device fails
// at once with ENOTSUP (a FIFO without a writer never blocks the caller).

#include "platform/foundation/FileSystem.h"

class PosixFileSystem final : public FileSystem {
public:
    std::unique_ptr<File> open(const std::filesystem::path& path, OpenMode mode, std::error_code& error,
                               std::filesystem::perms permissions = defaultFilePermissions) override;
    FileStatus status(const std::filesystem::path& path, std::error_code& error) override;
    FileStatus linkStatus(const std::filesystem::path& path, std::error_code& error) override;
    std::filesystem::path readLink(const std::filesystem::path& path, std::error_code& error) override;
    std::vector<std::string> list(const std::filesystem::path& folder, std::error_code& error) override;
    void createDirectory(const std::filesystem::path& path, std::error_code& error,
                         std::filesystem::perms permissions = defaultFolderPermissions) override;
    bool remove(const std::filesystem::path& path, std::error_code& error) override;
    std::uintmax_t removeAll(const std::filesystem::path& path, std::error_code& error) override;
    void rename(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) override;
    void link(const std::filesystem::path& existing, const std::filesystem::path& newName,
              std::error_code& error) override;
    void copy(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) override;
    void setPermissions(const std::filesystem::path& path, std::filesystem::perms permissions,
                        std::error_code& error) override;
    void syncFolder(const std::filesystem::path& folder, std::error_code& error) override;

private:
    // One item of a copy, a folder with what it holds; the target is free.
    void copyItem(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);
    void copyFile(const std::filesystem::path& from, const std::filesystem::path& to,
                  std::filesystem::perms permissions, std::error_code& error);
};
