#pragma once
// Writes a file under a temporary name of the program's own (TemporaryFiles.h),
// beside its target or in a staging folder, and puts it in place only when
// told the contents are complete, so a reader of the target, and the disk
// after a power cut, find the old file or the whole new one, never a part:
//
//   AtomicFileWriter writer(target);
//   writer.write(bytes);
//   writer.commit();  // sync, close, rename over the target, sync the folder
//
// Failures throw std::system_error carrying the errno. The temporary file is
// removed on every path that does not commit, the destructor included. The
// folder sync after the rename is best-effort unless the options require it:
// a writer whose next steps rely on the new file surviving a power cut (a
// record that must be durable before other files are changed) requires it.

#include "platform/foundation/FileSystem.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

struct AtomicWriteOptions {
    std::filesystem::perms permissions = ownerOnlyFilePermissions;
    // false: never replace a target; the commit fails with EEXIST when one is
    // there (the file is put in place with link(2)).
    bool replaceExisting = true;
    // true: a failed folder sync after the rename fails the commit (the file
    // is then in place, but a power cut may still undo that).
    bool requireDurableName = false;
    // Where the temporary file is made (none: the target's folder). A folder
    // on another file system than the target's still works: the commit then
    // copies the file beside the target first.
    std::optional<std::filesystem::path> stagingFolder = std::nullopt;
};

class AtomicFileWriter {
public:
    // Creates the temporary file (in the staging folder, else the target's).
    explicit AtomicFileWriter(std::filesystem::path target, AtomicWriteOptions options = {},
                              std::shared_ptr<FileSystem> fileSystem = FileSystem::current());
    AtomicFileWriter(AtomicFileWriter&& other) noexcept;
    AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    ~AtomicFileWriter();

    void write(std::string_view bytes);
    void write(const char* data, std::size_t size) { write(std::string_view(data, size)); }
    // The open temporary file, for code that writes it itself (a transfer);
    // valid until close(). EBADF (std::system_error) after it.
    File& file();
    // Syncs and closes; the contents can then be read at temporaryPath().
    void close();
    // close(), then puts the file in place in one step.
    void commit();
    // close(), then hands the temporary over to the caller, who puts it in
    // place or removes it: the writer does neither from then on. Its path.
    std::filesystem::path release();

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporaryPath() const { return temporary_; }

private:
    void removeTemporary() noexcept;
    // Renames (or links) the temporary to the target.
    void putInPlace(std::error_code& error);
    // Copies the closed temporary beside the target, where it can be
    // renamed into place, and drops the first one.
    void restageBesideTarget();

    std::shared_ptr<FileSystem> fileSystem_;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    AtomicWriteOptions options_;
    std::unique_ptr<File> file_;
    bool temporaryExists_ = false;
};

// `bytes` as the new contents of `target`, as AtomicFileWriter puts them
// there; false with the error on failure, the target then as it was.
bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, std::error_code& error,
                         AtomicWriteOptions options = {},
                         std::shared_ptr<FileSystem> fileSystem = FileSystem::current());
