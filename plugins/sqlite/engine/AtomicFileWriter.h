// Writes a file beside its target under a unique hidden name and renames it
// over the target only when told the contents are complete, so a reader of the
// target sees the old file or the whole new one, never a part.
#pragma once

#include <cstddef>
#include <filesystem>

// Its own namespace: the platform has a class of the same name (platform/foundation),
// and the program links both.
namespace sqlite_engine {

class AtomicFileWriter {
public:
    // Creates the temporary file in the target's folder; throws std::system_error.
    explicit AtomicFileWriter(std::filesystem::path target);
    AtomicFileWriter(AtomicFileWriter&& other) noexcept;
    AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    // Removes the temporary file unless it was committed.
    ~AtomicFileWriter();

    // Both throw std::system_error.
    void write(const char* data, std::size_t size);
    // Flushes to disk and closes; the contents can then be read at temporaryPath().
    void close();
    // close(), then replaces the target in one step.
    void commit();

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporaryPath() const { return temporary_; }

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int descriptor_ = -1;
    bool committed_ = false;
};

}  // namespace sqlite_engine

using sqlite_engine::AtomicFileWriter;
