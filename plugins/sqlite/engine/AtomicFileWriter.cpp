/*
 * Writes a file by filling a hidden temporary file in the same folder and, on commit, renaming it
 * over the target, so the target holds either its old or its new content. The constructor creates
 * the temporary file; write loops until every byte is written; close syncs and closes it; commit
 * closes, renames and then syncs the folder. A writer destroyed without committing removes its
 * temporary file, and a moved-from writer owns nothing.
 */
#include "plugins/sqlite/engine/AtomicFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

namespace sqlite_engine {

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target) : target_(std::move(target)) {
    // For a target of /data/db.json the pattern is /data/.db.json.part-XXXXXX. mkostemp replaces
    // the X's inside the buffer, which is why a mutable char vector is used.
    const std::string pattern =
        (target_.parent_path() / ("." + target_.filename().string() + ".part-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    descriptor_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor_ < 0) throwErrno("creating a temporary file");
    temporary_ = name.data();
}

// The source is left with descriptor -1 and committed_ true, so its destructor neither closes nor
// deletes anything.
AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      descriptor_(std::exchange(other.descriptor_, -1)),
      committed_(std::exchange(other.committed_, true)) {}

AtomicFileWriter::~AtomicFileWriter() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (!committed_ && !temporary_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
    }
}

void AtomicFileWriter::write(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(descriptor_, data, size);
        if (written < 0) {
            // A write interrupted by a signal is retried, and a partial write advances through the
            // data until all of it is written.
            if (errno == EINTR) continue;
            throwErrno("writing a temporary file");
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void AtomicFileWriter::close() {
    if (descriptor_ < 0) return;
    const int descriptor = std::exchange(descriptor_, -1);
    // errno is saved right after fsync because close may overwrite it. A sync failure is reported
    // in preference to a close failure.
    const bool synced = ::fsync(descriptor) == 0;
    const int syncError = errno;
    if (::close(descriptor) != 0 && synced) throwErrno("closing a temporary file");
    if (!synced) throw std::system_error(syncError, std::generic_category(), "flushing a temporary file");
}

void AtomicFileWriter::commit() {
    close();
    // If the rename fails, committed_ stays false, so the destructor removes the temporary file.
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) throwErrno("replacing " + target_.filename().string());
    committed_ = true;
    // Makes the new name itself durable.
    const int folder = ::open(target_.parent_path().empty() ? "." : target_.parent_path().c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

}  // namespace sqlite_engine
