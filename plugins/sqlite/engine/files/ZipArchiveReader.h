// Read-only access to a ZIP archive: its entries in archive order and their
// checked contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct zip;

// A failure of the archive reader; what() is the reader's own description.
class ZipArchiveFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ZipArchiveReader {
public:
    // A link entry's data is the link's target: it is never extracted.
    enum class EntryType { file, folder, link };

    struct Entry {
        std::uint64_t index = 0;
        std::string path;
        EntryType type = EntryType::file;
    };

    static constexpr std::size_t readBufferSize = 16384;

    // Opens the archive read-only; throws ZipArchiveFailure.
    explicit ZipArchiveReader(const std::filesystem::path& archivePath);

    const std::vector<Entry>& entries() const { return entries_; }

    // Hands the entry's bytes to the sink in reads of readBufferSize and returns
    // only once the CRC-32 of the whole entry has matched; throws ZipArchiveFailure
    // otherwise (the reader finds a bad CRC after it delivered the last bytes).
    void readEntry(const Entry& entry, const std::function<void(const char*, std::size_t)>& sink) const;

private:
    struct ArchiveCloser {
        void operator()(zip* archive) const noexcept;
    };
    std::unique_ptr<zip, ArchiveCloser> archive_;
    std::vector<Entry> entries_;
};

// An entry path that stays inside the folder it is extracted to: relative and
// without a ".." component.
bool isContainedEntryPath(std::string_view entryPath);
