/*
 * Wraps libzip for reading only. The constructor opens the archive with consistency checks and
 * records each entry's index, name and type up front. readEntry then streams one entry through a
 * fixed buffer to a caller's sink. On destruction the handle is discarded, so nothing is ever
 * written back. isContainedEntryPath checks entry paths on its own, without an archive.
 */
#include "plugins/sqlite/engine/files/ZipArchiveReader.h"

#include <sys/stat.h>
#include <zip.h>

#include <array>

namespace {

// Closes the entry on every exit, including when the sink throws midway through a read.
struct EntryFileCloser {
    void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};
using EntryFile = std::unique_ptr<zip_file_t, EntryFileCloser>;

ZipArchiveReader::EntryType typeOf(zip_t* archive, zip_uint64_t index, std::string_view name) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX) {
        // Other special types (a pipe the archiver read from) hold plain data.
        const auto type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
        if (type == S_IFLNK) return ZipArchiveReader::EntryType::link;
        if (type == S_IFDIR) return ZipArchiveReader::EntryType::folder;
    }
    // This is the fallback for entries made elsewhere or whose attributes can't be read: a
    // trailing slash marks a folder.
    if (!name.empty() && name.back() == '/') return ZipArchiveReader::EntryType::folder;
    return ZipArchiveReader::EntryType::file;
}

}  // namespace

void ZipArchiveReader::ArchiveCloser::operator()(zip* archive) const noexcept { zip_discard(archive); }

ZipArchiveReader::ZipArchiveReader(const std::filesystem::path& archivePath) {
    int errorCode = 0;
    // On failure, libzip's error code is turned into its text, and the temporary error record is
    // released before the throw.
    zip_t* opened = zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &errorCode);
    if (opened == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, errorCode);
        std::string description = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ZipArchiveFailure(description);
    }
    archive_.reset(opened);
    const zip_int64_t count = zip_get_num_entries(opened, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        // A single name that can't be read fails the whole constructor, so no partial entry list
        // is ever kept.
        const char* name = zip_get_name(opened, index, ZIP_FL_ENC_GUESS);
        if (name == nullptr) throw ZipArchiveFailure(zip_strerror(opened));
        entries_.push_back(Entry{index, name, typeOf(opened, index, name)});
    }
}

void ZipArchiveReader::readEntry(const Entry& entry,
                                 const std::function<void(const char*, std::size_t)>& sink) const {
    EntryFile file(zip_fopen_index(archive_.get(), entry.index, 0));
    if (!file) throw ZipArchiveFailure(zip_strerror(archive_.get()));
    std::array<char, readBufferSize> buffer{};
    for (;;) {
        const zip_int64_t read = zip_fread(file.get(), buffer.data(), buffer.size());
        // A negative read also covers the CRC mismatch that libzip reports once the last bytes are
        // in.
        if (read < 0) throw ZipArchiveFailure(zip_file_strerror(file.get()));
        if (read == 0) break;
        sink(buffer.data(), static_cast<std::size_t>(read));
    }
}

bool isContainedEntryPath(std::string_view entryPath) {
    if (entryPath.empty() || entryPath.front() == '/') return false;
    std::size_t start = 0;
    // The loop runs while start <= size so that the part after the last slash is checked too. For
    // "a/../b" the parts are "a", "..", "b", giving false; "a/..b" passes.
    while (start <= entryPath.size()) {
        const std::size_t end = std::min(entryPath.find('/', start), entryPath.size());
        if (entryPath.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}
