#pragma once
// One program per device root: an exclusive kernel lock (flock) on a file
// of the program's own in the root's system folder, held as long as this
// object lives. The kernel drops it when the process ends, however it ends,
// so a run after a crash or a SIGKILL takes it again.
//
// The holder writes its process id in the file, so that a program turned
// away can name it (a holder that has only just taken the lock may not have
// written it yet).

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

class DeviceRootLock {
public:
    // Another process holds the lock; `holder` is its id when the file names one.
    struct Busy : std::runtime_error {
        explicit Busy(std::optional<pid_t> holder) : std::runtime_error("held by another process"), holder(holder) {}
        std::optional<pid_t> holder;
    };

    // Takes the lock on `file` (created owner-only when missing) without
    // waiting. Throws Busy when another process holds it, std::system_error
    // when the file can't be opened or locked.
    explicit DeviceRootLock(const std::filesystem::path& file);
    ~DeviceRootLock();
    DeviceRootLock(DeviceRootLock&& other) noexcept;
    DeviceRootLock& operator=(DeviceRootLock&& other) noexcept;
    DeviceRootLock(const DeviceRootLock&) = delete;
    DeviceRootLock& operator=(const DeviceRootLock&) = delete;

    // Whether taking the lock created its file (a start that fails removes
    // only what it made).
    bool createdFile() const { return createdFile_; }

private:
    int fd_ = -1;
    bool createdFile_ = false;
};
