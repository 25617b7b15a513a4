#pragma once
// The real file system, with chosen folders made to look like file systems
// of their own: what lies below one has a device number of its own, and a
// rename or link between two of them fails with EXDEV, as across mounts.
// Stands in for a tmpfs or a second disk, which a test can't mount without root.

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/FileSystem.h"

class MountedFileSystem final : public FileSystem {
public:
    explicit MountedFileSystem(std::vector<std::filesystem::path> mountPoints) : mounts_(std::move(mountPoints)) {
        for (auto& mount : mounts_) mount = std::filesystem::weakly_canonical(mount);
    }

    std::unique_ptr<File> open(const std::filesystem::path& path, OpenMode mode, std::error_code& error,
                               std::filesystem::perms permissions) override {
        return base_->open(path, mode, error, permissions);
    }
    FileStatus status(const std::filesystem::path& path, std::error_code& error) override {
        return onItsDevice(base_->status(path, error), std::filesystem::weakly_canonical(path));
    }
    FileStatus linkStatus(const std::filesystem::path& path, std::error_code& error) override {
        return onItsDevice(base_->linkStatus(path, error), itemPath(path));
    }
    std::filesystem::path readLink(const std::filesystem::path& path, std::error_code& error) override {
        return base_->readLink(path, error);
    }
    std::vector<std::string> list(const std::filesystem::path& folder, std::error_code& error) override {
        return base_->list(folder, error);
    }
    void createDirectory(const std::filesystem::path& path, std::error_code& error,
                         std::filesystem::perms permissions) override {
        base_->createDirectory(path, error, permissions);
    }
    bool remove(const std::filesystem::path& path, std::error_code& error) override { return base_->remove(path, error); }
    std::uintmax_t removeAll(const std::filesystem::path& path, std::error_code& error) override {
        return base_->removeAll(path, error);
    }
    void rename(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) override {
        if (acrossMounts(from, to, error)) return;
        base_->rename(from, to, error);
    }
    void link(const std::filesystem::path& existing, const std::filesystem::path& newName,
              std::error_code& error) override {
        if (acrossMounts(existing, newName, error)) return;
        base_->link(existing, newName, error);
    }
    void copy(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) override {
        base_->copy(from, to, error);
    }
    void setPermissions(const std::filesystem::path& path, std::filesystem::perms permissions,
                        std::error_code& error) override {
        base_->setPermissions(path, permissions, error);
    }
    void syncFolder(const std::filesystem::path& folder, std::error_code& error) override {
        base_->syncFolder(folder, error);
    }

private:
    // The item itself: the links on the way followed, not a link at the end.
    static std::filesystem::path itemPath(const std::filesystem::path& path) {
        const auto name = path.lexically_normal().filename();
        return std::filesystem::weakly_canonical(path.lexically_normal().parent_path()) / name;
    }
    // The deepest mount point at or above the (resolved) path.
    std::optional<std::size_t> mountOf(const std::filesystem::path& reached) const {
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < mounts_.size(); ++i) {
            const auto relative = reached.lexically_relative(mounts_[i]);
            const bool below = !relative.empty() && *relative.begin() != "..";
            if (below && (!found || mounts_[i].string().size() > mounts_[*found].string().size())) found = i;
        }
        return found;
    }
    FileStatus onItsDevice(FileStatus status, const std::filesystem::path& path) const {
        if (const auto mount = mountOf(path); mount && status.exists()) status.id.device = 0xFF000000u + *mount;
        return status;
    }
    bool acrossMounts(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) const {
        if (mountOf(itemPath(from)) == mountOf(itemPath(to))) return false;
        error = std::make_error_code(std::errc::cross_device_link);
        return true;
    }

    std::shared_ptr<FileSystem> base_ = FileSystem::posix();
    std::vector<std::filesystem::path> mounts_;
};
