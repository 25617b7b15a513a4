/*
 * Decides whether two paths hold the same bytes, and whether a target holds an exact copy of a
 * source database with the same set of companions. sameBytes checks link status and size first,
 * treats two names of one file as equal without reading, and only then compares both files in 64
 * KiB pieces through readFully. isUnchangedCopy applies sameBytes to the database file and then to
 * each companion suffix in turn.
 */
#include "plugins/sqlite/engine/files/DatabaseFileComparison.h"

#include "platform/foundation/FileSystem.h"
#include "plugins/sqlite/engine/files/DatabaseFileNames.h"
#include "plugins/sqlite/engine/files/FileSteps.h"

#include <algorithm>
#include <span>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads until the buffer is full or the file ends; the count read.
std::size_t readFully(File& file, std::span<char> buffer, std::error_code& error) {
    std::size_t total = 0;
    while (total < buffer.size()) {
        const std::size_t count = file.read(buffer.subspan(total), error);
        // A zero count means the file has ended. An error stops the loop and returns what was read
        // so far, so the caller must check error as well as the count.
        if (error || count == 0) break;
        total += count;
    }
    return total;
}

}  // namespace

namespace DatabaseFileComparison {

bool sameBytes(const fs::path& a, const fs::path& b) {
    const auto files = FileSystem::current();
    std::error_code error;
    const FileStatus first = files->linkStatus(a, error);
    // The second status is read only if the first one succeeded, so error holds the first failure.
    const FileStatus second = error ? FileStatus{} : files->linkStatus(b, error);
    if (error || !first.isRegular() || !second.isRegular() || first.size != second.size) return false;
    // An equal id means one file reached by two names, so the bytes match without reading either.
    if (first.id == second.id) return true;
    auto one = files->open(a, OpenMode::read, error);
    auto other = one ? files->open(b, OpenMode::read, error) : nullptr;
    if (!other) return false;
    std::vector<char> left(65536), right(65536);
    for (;;) {
        const std::size_t count = readFully(*one, left, error);
        // With equal sizes, both reads must fill the same count. A shorter read on one side means
        // that file changed or failed, and the result is false.
        if (error || readFully(*other, right, error) != count || error) return false;
        if (count == 0) return true;
        // Only the first count bytes of each buffer are compared, since the last piece may be
        // partly filled.
        if (!std::equal(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(count), right.begin())) return false;
    }
}

bool isUnchangedCopy(const fs::path& source, const fs::path& target) {
    if (!sameBytes(source, target)) return false;
    for (const auto suffix : DatabaseFileNames::companionSuffixes) {
        const fs::path from = DatabaseFileNames::companionOf(source, suffix);
        const fs::path to = DatabaseFileNames::companionOf(target, suffix);
        const bool given = FileSteps::isRegularFile(from);
        // A companion present on only one side fails the copy. A suffix that neither side has
        // passes.
        if (given != FileSteps::isRegularFile(to) || (given && !sameBytes(from, to))) return false;
    }
    return true;
}

}  // namespace DatabaseFileComparison
