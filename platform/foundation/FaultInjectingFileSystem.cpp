/*
 * Wraps another FileSystem for tests. Each call is counted per operation and may be failed by a
 * matching injected FileFault. A call that changes contents or names is reported to
 * UnsyncedChanges before and after it reaches the base, so that simulateCrash can revert whatever
 * was never synced. Every file it opens shares its one State and mutex, which serialises calls on
 * files and on the file system against each other and against the base. A power-cut fault turns
 * each later file operation into EIO until clearFaults. A crash bumps a generation, so files
 * opened before it fail with EIO while new opens work.
 */
#include "platform/foundation/FaultInjectingFileSystem.h"

#include "platform/foundation/UnsyncedChanges.h"

#include <array>
#include <map>
#include <mutex>

namespace fs = std::filesystem;

namespace {

// Indexed by the numeric value of FileOperation, so the order must follow the enum. The assertion
// checks only the count.
constexpr std::array operationNames = {
    "open", "read", "write", "seek", "truncate", "size", "sync", "close",
    "status", "linkStatus", "list", "createDirectory", "remove", "removeAll", "rename", "link", "copy",
    "setPermissions", "syncFolder", "readLink",
};
static_assert(operationNames.size() == static_cast<std::size_t>(FileOperation::readLink) + 1);

struct ActiveFault {
    FileFault fault;
    // How many calls have matched the fault so far.
    int matched;
};

fs::path parentOf(const fs::path& path) {
    fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Modes that may bring a missing file into being. open records a name change for them only when
// the file is not there yet.
bool createsFile(OpenMode mode) {
    return mode == OpenMode::updateOrCreate || mode == OpenMode::replace || mode == OpenMode::append ||
           mode == OpenMode::createNew;
}

bool writes(OpenMode mode) { return mode != OpenMode::read; }

}  // namespace

std::string_view fileOperationName(FileOperation operation) {
    // at() throws std::out_of_range for a value past readLink.
    return operationNames.at(static_cast<std::size_t>(operation));
}

struct FaultInjectingFileSystem::State {
    // base is declared before unsynced, so it is set before UnsyncedChanges is built on it.
    explicit State(std::shared_ptr<FileSystem> below) : base(std::move(below)), unsynced(*base) {}

    // Counts the call; true (with the fault's error) when it must fail.
    bool fails(FileOperation operation, std::error_code& error, const fs::path& path,
               const fs::path& otherPath = {}) {
        // Every call is counted, including calls that then fail or that come while powered off.
        ++calls[operation];
        if (poweredOff) {
            error = std::make_error_code(std::errc::io_error);
            return true;
        }
        // Faults are tried in injection order, and the first one that fires ends the search, so
        // faults after it do not count this call.
        for (auto fault = faults.begin(); fault != faults.end(); ++fault) {
            const std::string& text = fault->fault.pathContains;
            const bool pathMatches = text.empty() || path.string().find(text) != std::string::npos ||
                                     otherPath.string().find(text) != std::string::npos;
            if (fault->fault.operation != operation || !pathMatches) continue;
            ++fault->matched;
            // With nth = 3 the first two matching calls go through and the third fails. Later
            // matching calls fail only when the fault is persistent.
            if (fault->matched < fault->fault.nth) continue;
            if (fault->matched > fault->fault.nth && !fault->fault.persistent) continue;
            error = {fault->fault.errorNumber, std::generic_category()};
            // The call that cuts the power fails with the fault's own error. Calls after it get
            // EIO from the check above.
            if (fault->fault.powerCut) poweredOff = true;
            return true;
        }
        return false;
    }

    std::mutex mutex;  // guards every member below, and serialises the calls on base
    std::shared_ptr<FileSystem> base;
    UnsyncedChanges unsynced;
    std::vector<ActiveFault> faults;
    std::map<FileOperation, int> calls;
    // Set by a power-cut fault: every call fails until the faults are cleared.
    bool poweredOff = false;
    // Bumped by a crash: files opened before it stop working.
    int generation = 0;
};

// A file of the base file system, with its calls counted, failed and recorded.
class FaultInjectingFile final : public File {
public:
    using State = FaultInjectingFileSystem::State;

    // Records the generation at open time, which usable compares later.
    FaultInjectingFile(std::shared_ptr<State> state, std::unique_ptr<File> file, fs::path path, FileId id)
        : state_(std::move(state)), file_(std::move(file)), path_(std::move(path)), id_(id),
          generation_(state_->generation) {}

    // Each file call takes the shared mutex, so it is serialised with the file system's calls and
    // with faults being injected.
    std::size_t read(std::span<char> buffer, std::error_code& error) override {
        std::lock_guard lock(state_->mutex);
        if (!usable(FileOperation::read, error)) return 0;
        return file_->read(buffer, error);
    }

    std::size_t readAt(std::uint64_t offset, std::span<char> buffer, std::error_code& error) override {
        std::lock_guard lock(state_->mutex);
        if (!usable(FileOperation::read, error)) return 0;
        return file_->readAt(offset, buffer, error);
    }

    void write(std::string_view bytes, std::error_code& error) override {
        std::lock_guard lock(state_->mutex);
        if (!usable(FileOperation::write, error)) return;
        // Reported before the base write, so the record is in place while the content is still
        // unchanged.
        state_->unsynced.beforeContentChange(id_);
        file_->write(bytes, error);
    }

    void writeAt(std::uint64_t offset, std::string_view bytes, std::error_code& error) override {
        std::lock_guard lock(state_->mutex);
        if (!usable(FileOperation::write, error)) return;
        state_->unsynced.beforeContentChange(id_);
        file_->writeAt(offset, bytes, error);
    }

    void seek(std::uint64_t offset, std::error_code& error) override {
        std::lock_guard lock(state_->mutex);
        if (usable(FileOperation::seek, error)) file_->seek(offset, error);
    }

    void truncate(std::uint64_t size, std::error_code& error) override {
        std::lock_guard lock(state_->mutex);
        if (!usable(FileOperation::truncate, error)) return;
        state_->unsynced.beforeContentChange(id_);
        file_->truncate(size, error);
    }

    std::uint64_t size(std::error_code& error) override {
        std::lock_guard lock(state_->mutex);
        if (!usable(FileOperation::size, error)) return 0;
        return file_->size(error);
    }

    void sync(std::error_code& error) override {
        std::lock_guard lock(state_->mutex);
        if (!usable(FileOperation::sync, error)) return;
        file_->sync(error);
        // Only a successful sync marks the file synced. After a failed sync its changes can still
        // be reverted by a crash.
        if (!error) state_->unsynced.fileSynced(id_);
    }

    void close(std::error_code& error) override {
        std::lock_guard lock(state_->mutex);
        const bool failing = !usable(FileOperation::close, error);
        // A failed close(2) releases the descriptor all the same.
        std::error_code closing;
        file_->close(closing);
        // When the call is made to fail, the injected or stale-file error is kept and the base's
        // close result is dropped.
        if (!failing) error = closing;
    }

private:
    bool usable(FileOperation operation, std::error_code& error) {
        // The injected fault is checked first, so it is counted and wins even on a file left stale
        // by a crash.
        if (state_->fails(operation, error, path_)) return false;
        if (generation_ != state_->generation) {
            error = std::make_error_code(std::errc::io_error);
            return false;
        }
        return true;
    }

    std::shared_ptr<State> state_;
    std::unique_ptr<File> file_;
    const fs::path path_;
    const FileId id_;
    const int generation_;
};

FaultInjectingFileSystem::FaultInjectingFileSystem(std::shared_ptr<FileSystem> base)
    : state_(std::make_shared<State>(std::move(base))) {}

FaultInjectingFileSystem::~FaultInjectingFileSystem() = default;

void FaultInjectingFileSystem::inject(FileFault fault) {
    std::lock_guard lock(state_->mutex);
    // matched starts at zero, so nth counts matching calls from this injection on.
    state_->faults.push_back({std::move(fault), 0});
}

void FaultInjectingFileSystem::clearFaults() {
    std::lock_guard lock(state_->mutex);
    state_->faults.clear();
    // Clearing also restores power. Call counts and the crash generation are kept.
    state_->poweredOff = false;
}

bool FaultInjectingFileSystem::poweredOff() const {
    std::lock_guard lock(state_->mutex);
    return state_->poweredOff;
}

int FaultInjectingFileSystem::callCount(FileOperation operation) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->calls.find(operation);
    return found == state_->calls.end() ? 0 : found->second;
}

void FaultInjectingFileSystem::simulateCrash() {
    std::lock_guard lock(state_->mutex);
    state_->unsynced.revert();
    // Reverts the unsynced changes, then makes every file open now fail with EIO. Files opened
    // afterwards work.
    ++state_->generation;
}

void FaultInjectingFileSystem::forgetUnsynced() {
    std::lock_guard lock(state_->mutex);
    // Unlike simulateCrash, this leaves the generation alone, so open files keep working.
    state_->unsynced.forget();
}

std::unique_ptr<File> FaultInjectingFileSystem::open(const fs::path& path, OpenMode mode, std::error_code& error,
                                                     fs::perms permissions) {
    std::lock_guard lock(state_->mutex);
    if (state_->fails(FileOperation::open, error, path)) return nullptr;
    FileSystem& base = *state_->base;
    // The status before opening tells whether this open creates the file. A status error aborts
    // before the base is touched.
    const FileStatus before = base.status(path, error);
    if (error) return nullptr;
    const bool creating = createsFile(mode) && !before.exists();
    // The parent folder is recorded before the new name appears in it.
    if (creating) state_->unsynced.beforeNameChange(parentOf(path));
    // Opening an existing regular file with replace is recorded as a content change of that file
    // before the base open.
    if (mode == OpenMode::replace && before.isRegular()) {
        state_->unsynced.fileAt(before.id, path);
        state_->unsynced.beforeContentChange(before.id);
    }
    auto file = base.open(path, mode, error, permissions);
    if (!file) return nullptr;
    // The status after opening gives the id of the file actually opened or created, and the
    // wrapper records its writes under that id.
    const FileStatus after = base.status(path, error);
    if (error) return nullptr;
    // Read-only opens of existing files record nothing. Other opens record the file at this path.
    if (creating) {
        state_->unsynced.afterFileCreated(after.id, path);
    } else if (writes(mode)) {
        state_->unsynced.fileAt(after.id, path);
    }
    return std::make_unique<FaultInjectingFile>(state_, std::move(file), path, after.id);
}

FileStatus FaultInjectingFileSystem::status(const fs::path& path, std::error_code& error) {
    std::lock_guard lock(state_->mutex);
    if (state_->fails(FileOperation::status, error, path)) return {};
    // Queries change nothing, so they only pass the fault check before reaching the base.
    return state_->base->status(path, error);
}

FileStatus FaultInjectingFileSystem::linkStatus(const fs::path& path, std::error_code& error) {
    std::lock_guard lock(state_->mutex);
    if (state_->fails(FileOperation::linkStatus, error, path)) return {};
    return state_->base->linkStatus(path, error);
}

fs::path FaultInjectingFileSystem::readLink(const fs::path& path, std::error_code& error) {
    std::lock_guard lock(state_->mutex);
    if (state_->fails(FileOperation::readLink, error, path)) return {};
    return state_->base->readLink(path, error);
}

std::vector<std::string> FaultInjectingFileSystem::list(const fs::path& folder, std::error_code& error) {
    std::lock_guard lock(state_->mutex);
    if (state_->fails(FileOperation::list, error, folder)) return {};
    return state_->base->list(folder, error);
}

void FaultInjectingFileSystem::createDirectory(const fs::path& path, std::error_code& error, fs::perms permissions) {
    std::lock_guard lock(state_->mutex);
    if (state_->fails(FileOperation::createDirectory, error, path)) return;
    state_->unsynced.beforeNameChange(parentOf(path));
    state_->base->createDirectory(path, error, permissions);
    // The new folder is recorded only when the base created it.
    if (!error) state_->unsynced.afterFolderCreated(path);
}

bool FaultInjectingFileSystem::remove(const fs::path& path, std::error_code& error) {
    std::lock_guard lock(state_->mutex);
    if (state_->fails(FileOperation::remove, error, path)) return false;
    FileSystem& base = *state_->base;
    // The name's status is taken before removal, and a name that does not exist records nothing.
    const FileStatus found = base.linkStatus(path, error);
    if (error) return false;
    if (found.exists()) state_->unsynced.beforeNameLoss(path, found);
    const bool removed = base.remove(path, error);
    // The loss is recorded only when the base reports a removal.
    if (removed) state_->unsynced.afterNameLoss(found);
    return removed;
}

std::uintmax_t FaultInjectingFileSystem::removeAll(const fs::path& path, std::error_code& error) {
    std::lock_guard lock(state_->mutex);
    if (state_->fails(FileOperation::removeAll, error, path)) return 0;
    // Statuses of everything under the path are gathered before removal, since they cannot be read
    // afterwards. Their losses are recorded only when removeAll reports no error.
    const std::vector<FileStatus> leaving = state_->unsynced.beforeTreeRemoval(path);
    const std::uintmax_t removed = state_->base->removeAll(path, error);
    if (!error) {
        for (const FileStatus& status : leaving) state_->unsynced.afterNameLoss(status);
    }
    return removed;
}

void FaultInjectingFileSystem::rename(const fs::path& from, const fs::path& to, std::error_code& error) {
    std::lock_guard lock(state_->mutex);
    // A rename fault matches on either the source path or the destination path.
    if (state_->fails(FileOperation::rename, error, from, to)) return;
    FileSystem& base = *state_->base;
    const FileStatus source = base.linkStatus(from, error);
    if (error) return;
    const FileStatus target = base.linkStatus(to, error);
    if (error) return;
    // Renaming onto another name of the same file changes nothing, so nothing is recorded before
    // or after.
    const bool sameFile = source.exists() && target.exists() && source.id == target.id;
    // The destination's folder gains a name, the source loses one, and an existing destination
    // loses its file; all of these are recorded before the rename.
    if (source.exists() && !sameFile) {
        state_->unsynced.beforeNameChange(parentOf(to));
        state_->unsynced.beforeNameLoss(from, source);
        if (target.exists()) state_->unsynced.beforeNameLoss(to, target);
    }
    base.rename(from, to, error);
    if (error || sameFile) return;
    if (target.exists()) state_->unsynced.afterNameLoss(target);
    // A folder's rename moves every path under it, so it gets its own record. A regular file is
    // recorded at its new path, and other kinds record nothing more.
    if (source.isDirectory()) {
        state_->unsynced.afterFolderRenamed(from, to, source.id);
    } else if (source.isRegular()) {
        state_->unsynced.fileAt(source.id, to);
    }
}

void FaultInjectingFileSystem::link(const fs::path& existing, const fs::path& newName, std::error_code& error) {
    std::lock_guard lock(state_->mutex);
    if (state_->fails(FileOperation::link, error, existing, newName)) return;
    // Only the name change in the new name's folder is recorded. The new link adds no content
    // change.
    state_->unsynced.beforeNameChange(parentOf(newName));
    state_->base->link(existing, newName, error);
}

void FaultInjectingFileSystem::copy(const fs::path& from, const fs::path& to, std::error_code& error) {
    std::lock_guard lock(state_->mutex);
    if (state_->fails(FileOperation::copy, error, from, to)) return;
    state_->unsynced.beforeNameChange(parentOf(to));
    state_->base->copy(from, to, error);
    // The copied tree is recorded only when the copy succeeded.
    if (!error) state_->unsynced.afterTreeCreated(to);
}

void FaultInjectingFileSystem::setPermissions(const fs::path& path, fs::perms permissions, std::error_code& error) {
    std::lock_guard lock(state_->mutex);
    if (state_->fails(FileOperation::setPermissions, error, path)) return;
    // Permission changes are not recorded.
    state_->base->setPermissions(path, permissions, error);
}

void FaultInjectingFileSystem::syncFolder(const fs::path& folder, std::error_code& error) {
    std::lock_guard lock(state_->mutex);
    if (state_->fails(FileOperation::syncFolder, error, folder)) return;
    state_->base->syncFolder(folder, error);
    // A folder counts as synced only after a successful base sync.
    if (!error) state_->unsynced.folderSynced(folder);
}
