// Safe extraction of archive entries below a target folder: paths that would
// leave it are refused, only real folders are walked or created, and a file
// appears under its name only once its CRC-32 has matched.
#pragma once

#include "platform/foundation/AtomicFileWriter.h"
#include "plugins/sqlite/engine/files/DatabaseReplacement.h"
#include "plugins/sqlite/engine/files/ZipArchiveReader.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A refused entry or target; what() describes why.
class ArchiveExtractionRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace ArchiveExtraction {

// Throws ArchiveExtractionRefused for the first entry whose path is absolute or
// holds a ".." component.
void checkEntryPaths(const ZipArchiveReader& reader);

// Creates root/relativeFolder and any missing folder between; an existing step
// that is not a real folder (a file, a symbolic link) is refused. root itself
// must exist.
void createFoldersBelow(const std::filesystem::path& root, const std::filesystem::path& relativeFolder);

// Whether anything, a dangling symbolic link included, stands at the path.
bool somethingExistsAt(const std::filesystem::path& path);

// Extracts a file entry into a temporary file beside the target, checked and
// flushed; the caller commits it. Throws ZipArchiveFailure or std::system_error.
AtomicFileWriter extractPending(const ZipArchiveReader& reader, const ZipArchiveReader::Entry& entry,
                                const std::filesystem::path& target);

// The companion file entries of the archive's database entries ("x.db-wal"
// beside "x.db"), which are extracted with their database under its name.
class ArchiveCompanions {
public:
    using Entry = ZipArchiveReader::Entry;
    explicit ArchiveCompanions(const std::vector<Entry>& entries);

    bool isCompanion(const Entry& entry) const { return companions_.contains(entry.index); }
    // The companions of a database entry, with their suffixes.
    std::vector<std::pair<std::string_view, const Entry*>> of(const Entry& database) const;

private:
    std::map<std::uint64_t, std::vector<std::pair<std::string_view, const Entry*>>> of_;
    std::set<std::uint64_t> companions_;
};

// What extractDatabaseInto staged: the database's file, closed at its
// temporary name, and the suffixes of the companions staged with it.
struct ExtractedDatabase {
    std::filesystem::path file;
    std::vector<std::string_view> companionSuffixes;
};

// Extracts a database entry and its companions, each checked, synced and
// closed, as the new files for `target` of the replacement, which puts them
// in place. Throws ZipArchiveFailure or std::system_error.
ExtractedDatabase extractDatabaseInto(DatabaseReplacement& replacement, const ZipArchiveReader& reader,
                                      const ZipArchiveReader::Entry& entry, const ArchiveCompanions& companions,
                                      const std::filesystem::path& target);

}  // namespace ArchiveExtraction
