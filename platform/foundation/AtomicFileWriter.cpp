/*
 * Stages a file's new contents under a temporary name made by TemporaryFiles through an injected
 * FileSystem, and moves it onto the target only in commit. The constructor creates the temporary,
 * write or file() fill it, close() syncs and closes it, and commit() or release() end the writer's
 * claim on it. The destructor removes whatever temporary is still claimed. temporaryExists_ is
 * that claim: each path that renames, unlinks or hands the temporary over clears it, so
 * removeTemporary never deletes a name the writer no longer owns.
 */
#include "platform/foundation/AtomicFileWriter.h"

#include <array>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/foundation/TemporaryFiles.h"

namespace fs = std::filesystem;

namespace {

// A bare name such as "notes.txt" has an empty parent, which becomes "." so that the staging and
// the folder sync use the current folder.
fs::path folderOf(const fs::path& target) {
    const fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

void throwIf(const std::error_code& error, const std::string& what) {
    if (error) throw std::system_error(error, what);
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(fs::path target, AtomicWriteOptions options, std::shared_ptr<FileSystem> fileSystem)
    : fileSystem_(std::move(fileSystem)), target_(std::move(target)), options_(options) {
    std::error_code error;
    const fs::path folder = options_.stagingFolder ? *options_.stagingFolder : folderOf(target_);
    file_ = TemporaryFiles::create(*fileSystem_, folder, target_.filename().string(), temporary_, error,
                                   options_.permissions);
    throwIf(error, "creating a temporary file");
    // Set only once creation has succeeded; a throw above leaves no temporary to claim.
    temporaryExists_ = true;
}

// std::exchange clears the source's claim so its destructor removes nothing, and the moved file_
// leaves it null, so its write and file() throw EBADF.
AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : fileSystem_(std::move(other.fileSystem_)),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      options_(other.options_),
      file_(std::move(other.file_)),
      temporaryExists_(std::exchange(other.temporaryExists_, false)) {}

AtomicFileWriter::~AtomicFileWriter() {
    file_.reset();
    removeTemporary();
}

void AtomicFileWriter::removeTemporary() noexcept {
    if (!temporaryExists_) return;
    std::error_code ignored;
    // Failures are ignored and the claim is dropped anyway, because this runs from the destructor
    // and must not throw.
    fileSystem_->remove(temporary_, ignored);
    temporaryExists_ = false;
}

void AtomicFileWriter::write(std::string_view bytes) {
    if (!file_) throw std::system_error(std::make_error_code(std::errc::bad_file_descriptor), "writing a temporary file");
    std::error_code error;
    file_->write(bytes, error);
    throwIf(error, "writing a temporary file");
}

File& AtomicFileWriter::file() {
    if (!file_) throw std::system_error(std::make_error_code(std::errc::bad_file_descriptor), "writing a temporary file");
    return *file_;
}

void AtomicFileWriter::close() {
    if (!file_) return;
    // Taken out of the member first, so that even when sync or close throws the writer holds no
    // file: a second close() does nothing and write() reports EBADF.
    const std::unique_ptr<File> file = std::move(file_);
    std::error_code error;
    // Syncing before the close, and so before any rename, puts the data on disk before the target
    // name can point at it.
    file->sync(error);
    throwIf(error, "flushing a temporary file");
    file->close(error);
    throwIf(error, "closing a temporary file");
}

void AtomicFileWriter::commit() {
    close();
    // Reached after release() or a successful commit(), when the writer no longer owns a
    // temporary.
    if (!temporaryExists_) throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                                   "replacing " + target_.filename().string());
    std::error_code error;
    putInPlace(error);
    // EXDEV comes when the staging folder is on another file system than the target. The file is
    // then copied beside the target and placed once more, and any second error falls through to
    // the throw below.
    if (error.value() == EXDEV) {  // staged on another file system
        restageBesideTarget();
        putInPlace(error);
    }
    throwIf(error, (options_.replaceExisting ? "replacing " : "placing ") + target_.filename().string());
    // Makes the new name itself durable.
    fileSystem_->syncFolder(folderOf(target_), error);
    // Without requireDurableName a folder sync error is dropped and the commit still counts as
    // done.
    if (options_.requireDurableName) throwIf(error, "syncing the folder of " + target_.filename().string());
}

fs::path AtomicFileWriter::release() {
    close();
    if (!temporaryExists_) throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                                   "handing over the temporary of " + target_.filename().string());
    temporaryExists_ = false;
    return temporary_;
}

// On failure temporaryExists_ stays set, so the destructor still removes the temporary.
void AtomicFileWriter::putInPlace(std::error_code& error) {
    if (options_.replaceExisting) {
        fileSystem_->rename(temporary_, target_, error);
        if (!error) temporaryExists_ = false;
    } else {
        // link(2) fails with EEXIST when the target exists, which is how replaceExisting=false
        // refuses to overwrite. On success the temporary name is removed, leaving the target as
        // the new file's only name.
        fileSystem_->link(temporary_, target_, error);
        if (!error) removeTemporary();
    }
}

void AtomicFileWriter::restageBesideTarget() {
    std::error_code error;
    fs::path beside;
    auto copy = TemporaryFiles::create(*fileSystem_, folderOf(target_), target_.filename().string(), beside, error,
                                       options_.permissions);
    throwIf(error, "creating a temporary file");
    auto source = fileSystem_->open(temporary_, OpenMode::read, error);
    std::array<char, 65536> buffer{};
    while (!error) {
        const std::size_t count = source->read(buffer, error);
        if (error || count == 0) break;
        copy->write(std::string_view(buffer.data(), count), error);
    }
    if (!error) copy->sync(error);
    if (!error) copy->close(error);
    // The copy's handle is dropped before its name is removed. The first temporary stays claimed,
    // so the destructor still removes it.
    if (error) {
        copy.reset();
        std::error_code ignored;
        fileSystem_->remove(beside, ignored);
        throw std::system_error(error, "copying a temporary file");
    }
    // Only after a complete, synced copy is the first temporary closed and removed, and the claim
    // moved to the copy.
    source.reset();
    removeTemporary();
    temporary_ = std::move(beside);
    temporaryExists_ = true;
}

bool writeFileAtomically(const fs::path& target, std::string_view bytes, std::error_code& error,
                         AtomicWriteOptions options, std::shared_ptr<FileSystem> fileSystem) {
    // Only std::system_error is caught, which is what this file throws. On failure the writer's
    // destructor runs as the exception leaves the try block and removes any temporary still
    // claimed.
    try {
        AtomicFileWriter writer(target, options, std::move(fileSystem));
        writer.write(bytes);
        writer.commit();
        error.clear();
        return true;
    } catch (const std::system_error& failure) {
        error = failure.code();
        return false;
    }
}
