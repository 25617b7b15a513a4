#include "plugins/sqlite/engine/files/DatabaseReplacement.h"

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/ReservedNames.h"
#include "platform/foundation/TemporaryFiles.h"
#include "plugins/sqlite/engine/EngineError.h"
#include "plugins/sqlite/engine/files/DatabaseFileNames.h"
#include "plugins/sqlite/engine/files/FileSteps.h"
#include "plugins/sqlite/engine/files/ReplacementRecord.h"
#include "plugins/sqlite/engine/files/StagedDatabase.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

using FileSteps::throwIf;
using FileSteps::isRegularFile;

namespace {

fs::path absoluteOf(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? path : absolute).lexically_normal();
}

bool isWithin(const fs::path& path, const fs::path& folder) {
    const auto folderEnd = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first;
    // "/a/b/" ends with an empty step
    return folderEnd == folder.end() || (std::next(folderEnd) == folder.end() && folderEnd->empty());
}

// `path` relative to `base` (both made absolute). Throws when there is no such path.
fs::path relativeTo(const fs::path& path, const fs::path& base) {
    const fs::path relative = absoluteOf(path).lexically_relative(base);
    if (relative.empty()) {
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "recording " + path.filename().string());
    }
    return relative;
}

// Where a path recorded in `folder` leads: ".." steps back along the path as
// written. The kernel, given "folder/../x", would step back from wherever a
// linked folder on the way leads, and reach another file than the one checked.
fs::path resolvedFrom(const fs::path& folder, const fs::path& recorded) { return absoluteOf(folder / recorded); }

// A file a record removes lies in the app's home folder (in the record's own
// folder when there is no app container).
bool removalsAllowed(const fs::path& folder, const ReplacementRecord& record) {
    const auto container = AppContainer::current();
    const fs::path bound = absoluteOf(container ? container->homeFolder() : folder);
    return std::all_of(record.removals.begin(), record.removals.end(),
                       [&](const fs::path& removal) { return isWithin(resolvedFrom(folder, removal), bound); });
}

void syncFolders(const std::set<fs::path>& folders) {
    for (const fs::path& folder : folders) {
        std::error_code error;
        FileSystem::current()->syncFolder(folder, error);
        throwIf(error, "syncing " + folder.filename().string());
    }
}

// Step 3 for one target; each part is skipped once done.
void placeOne(const fs::path& folder, const ReplacementRecord::Placement& placement, std::set<fs::path>& touched) {
    const auto files = FileSystem::current();
    const fs::path target = folder / placement.target;
    const fs::path staged = folder / placement.file;
    const bool fileWaiting = isRegularFile(staged);
    std::error_code error;
    bool changed = false;
    for (const auto suffix : DatabaseFileNames::companionSuffixes) {
        const fs::path companion = DatabaseFileNames::companionOf(target, suffix);
        if (const std::string* name = placement.stagedCompanion(suffix)) {
            if (!isRegularFile(folder / *name)) continue;  // in place already
            files->rename(folder / *name, companion, error);
            throwIf(error, "placing " + companion.filename().string());
            changed = true;
        } else if (fileWaiting) {
            // The old file's: it would be replayed onto the new one.
            changed = files->remove(companion, error) || changed;
            throwIf(error, "removing " + companion.filename().string());
        }
    }
    const fs::path targetFolder = DatabaseFileNames::folderOf(target);
    if (changed) syncFolders({targetFolder});
    if (fileWaiting) {
        files->rename(staged, target, error);
        throwIf(error, "placing " + target.filename().string());
    }
    touched.insert(targetFolder);
    touched.insert(folder);
}

// Step 3 and the removals after it, as far as they were not done yet; false
// when a target neither stands nor has its staged file (it cannot be placed):
// the files to remove are then kept.
bool carryOutRecord(const fs::path& folder, const ReplacementRecord& record) {
    std::set<fs::path> touched;
    for (const auto& placement : record.placements) placeOne(folder, placement, touched);
    syncFolders(touched);
    for (const auto& placement : record.placements) {
        // Never a source removed without the file it went to.
        if (!isRegularFile(folder / placement.target)) return false;
    }
    const auto files = FileSystem::current();
    std::set<fs::path> sourceFolders;
    for (const fs::path& removal : record.removals) {
        const fs::path database = resolvedFrom(folder, removal);
        std::error_code error;
        files->remove(database, error);
        throwIf(error, "removing " + database.filename().string());
        for (const auto suffix : DatabaseFileNames::companionSuffixes) {
            files->remove(DatabaseFileNames::companionOf(database, suffix), error);
            throwIf(error, "removing " + database.filename().string() + std::string(suffix));
        }
        sourceFolders.insert(DatabaseFileNames::folderOf(database));
    }
    syncFolders(sourceFolders);
    return true;
}

void removeRecord(const fs::path& record) {
    const auto files = FileSystem::current();
    std::error_code error;
    files->remove(record, error);
    if (!error) files->syncFolder(DatabaseFileNames::folderOf(record), error);
    throwIf(error, "removing the record of a replacement");
}

constexpr std::uint64_t longestRecord = 1 << 20;

// A file under a record's name, read.
struct RecordFile {
    fs::path path;
    // None when it holds no replacement that may be carried out.
    std::optional<ReplacementRecord> record;
    std::error_code unreadable;
};

// The files under a record's name in the folder (none when it cannot be listed).
std::vector<RecordFile> recordFilesIn(const fs::path& folder) {
    const auto files = FileSystem::current();
    std::error_code error;
    std::vector<RecordFile> found;
    for (const std::string& name : files->list(folder, error)) {
        if (!ReservedNames::isReplacementRecord(name)) continue;
        RecordFile file{folder / name, std::nullopt, {}};
        const FileStatus status = files->linkStatus(file.path, file.unreadable);
        if (!status.isRegular()) continue;
        // A record names a few files: anything larger is none.
        const std::string text =
            status.size <= longestRecord ? files->readFile(file.path, file.unreadable) : std::string();
        if (!file.unreadable) {
            auto record = ReplacementRecords::decode(text);
            if (record && removalsAllowed(folder, *record)) file.record = std::move(record);
        }
        found.push_back(std::move(file));
    }
    return found;
}

// Whether the record puts one of the files (absolute, as absoluteOf gives
// them) in place or removes it.
bool changesAnyOf(const fs::path& folder, const ReplacementRecord& record, const std::set<fs::path>& files) {
    const auto named = [&](const fs::path& recorded) { return files.contains(resolvedFrom(folder, recorded)); };
    return std::any_of(record.placements.begin(), record.placements.end(),
                       [&](const auto& placement) { return named(placement.target); }) ||
           std::any_of(record.removals.begin(), record.removals.end(), named);
}

// Where a record that puts the file in place can lie: a target lies in the
// record's folder or below it, so the file's folder and those above it
// within the app's home.
std::vector<fs::path> foldersThatMayRecord(const fs::path& file) {
    const fs::path folder = absoluteOf(file).parent_path();
    std::vector<fs::path> folders{folder};
    const auto container = AppContainer::current();
    if (!container) return folders;
    const fs::path home = absoluteOf(container->homeFolder());
    for (fs::path above = folder.parent_path(); isWithin(above, home) && above != home && above != folder;
         above = above.parent_path()) {
        folders.push_back(above);
    }
    return folders;
}

// Carries out a record that holds a replacement, then removes it; throws when a step fails.
void finishRecorded(const fs::path& folder, const RecordFile& found) {
    if (!carryOutRecord(folder, *found.record)) {
        printEngineLine("Error: the replacement recorded in " + found.path.filename().string() +
                        " lost a file it was to put in place: what it was to remove is kept");
    }
    removeRecord(found.path);
}

bool isCompanionSuffix(std::string_view suffix) {
    const auto& suffixes = DatabaseFileNames::companionSuffixes;
    return std::find(suffixes.begin(), suffixes.end(), suffix) != suffixes.end();
}

// Hard links are refused there (another file system, or one without them): the file is copied.
bool isNoSecondNameHere(const std::error_code& error) {
    return error == std::errc::cross_device_link || error == std::errc::operation_not_permitted ||
           error == std::errc::not_supported || error == std::errc::operation_not_supported ||
           error == std::errc::too_many_links;
}

}  // namespace

DatabaseReplacement::DatabaseReplacement(fs::path folder) : folder_(std::move(folder)) {}

DatabaseReplacement::~DatabaseReplacement() {
    if (recorded_) return;  // the record's, for the start-up sweep
    for (Staged& staged : staged_) {
        if (staged.writer || !staged.owned || staged.path.empty()) continue;  // a writer removes its own
        std::error_code ignored;
        FileSystem::current()->remove(staged.path, ignored);
    }
}

DatabaseReplacement::Placement& DatabaseReplacement::placementFor(const fs::path& target) {
    for (Placement& placement : placements_) {
        if (placement.target == target) return placement;
    }
    return placements_.emplace_back(Placement{target, nullptr, {}});
}

DatabaseReplacement::Staged& DatabaseReplacement::stageWriter(const fs::path& finalName, fs::perms permissions) {
    Staged& staged = staged_.emplace_back();
    staged.writer.emplace(finalName, AtomicWriteOptions{.permissions = permissions, .stagingFolder = folder_});
    return staged;
}

DatabaseReplacement::Staged& DatabaseReplacement::stageSecondName(const fs::path& from, const fs::path& finalName) {
    const auto files = FileSystem::current();
    std::error_code error;
    const fs::path name = TemporaryFiles::unusedName(*files, folder_, finalName.filename().string(), error);
    throwIf(error, "staging " + from.filename().string());
    files->link(from, name, error);
    if (!error) {
        Staged& staged = staged_.emplace_back();
        staged.path = name;
        return staged;
    }
    if (!isNoSecondNameHere(error)) throwIf(error, "staging " + from.filename().string());
    const FileStatus status = files->status(from, error);
    throwIf(error, "reading " + from.filename().string());
    Staged& staged = stageWriter(finalName, status.permissions);
    copyFileInto(*staged.writer, from);
    return staged;
}

AtomicFileWriter& DatabaseReplacement::newFile(const fs::path& target) {
    Placement& placement = placementFor(target);
    // Staged again (an archive holding the name twice): the later one goes in.
    if (placement.file) {
        std::vector<Staged*> dropped{placement.file};
        for (const auto& [suffix, companion] : placement.companions) dropped.push_back(companion);
        for (Staged* staged : dropped) {
            staged->writer.reset();
            if (staged->owned && !staged->path.empty()) {
                std::error_code ignored;
                FileSystem::current()->remove(staged->path, ignored);
            }
            staged->path.clear();
        }
        placement.file = nullptr;
        placement.companions.clear();
    }
    placement.file = &stageWriter(target, ownerOnlyFilePermissions);
    return *placement.file->writer;
}

AtomicFileWriter& DatabaseReplacement::newCompanion(const fs::path& target, std::string_view suffix) {
    if (!isCompanionSuffix(suffix)) throw std::invalid_argument("no companion suffix: " + std::string(suffix));
    Placement& placement = placementFor(target);
    Staged& staged = stageWriter(DatabaseFileNames::companionOf(target, suffix), ownerOnlyFilePermissions);
    placement.companions.emplace_back(std::string(suffix), &staged);
    return *staged.writer;
}

void DatabaseReplacement::stageCopy(const fs::path& from, const fs::path& target) {
    copyFileInto(newFile(target), from);
    for (const auto suffix : DatabaseFileNames::companionsOf(from)) {
        copyFileInto(newCompanion(target, suffix), DatabaseFileNames::companionOf(from, suffix));
    }
}

void DatabaseReplacement::stageMove(const fs::path& from, const fs::path& target) {
    const auto suffixes = DatabaseFileNames::companionsOf(from);
    Placement& placement = placementFor(target);
    if (placement.file) throw std::logic_error("staged twice: " + target.filename().string());
    placement.file = &stageSecondName(from, target);
    for (const auto suffix : suffixes) {
        Staged& staged = stageSecondName(DatabaseFileNames::companionOf(from, suffix),
                                         DatabaseFileNames::companionOf(target, suffix));
        placement.companions.emplace_back(std::string(suffix), &staged);
    }
    removeAfterwards(from);
}

void DatabaseReplacement::adopt(const fs::path& staged, const fs::path& target) {
    Placement& placement = placementFor(target);
    if (placement.file) throw std::logic_error("staged twice: " + target.filename().string());
    Staged& given = staged_.emplace_back();
    given.path = staged;
    given.owned = false;
    placement.file = &given;
}

void DatabaseReplacement::removeAfterwards(const fs::path& database) { removals_.push_back(database); }

ReplacementRecord DatabaseReplacement::closeAndDescribe() {
    const fs::path base = absoluteOf(folder_);
    const auto closed = [](Staged& staged) {
        if (staged.writer) {
            staged.path = staged.writer->release();
            staged.writer.reset();
        }
        return staged.path.filename().string();
    };
    ReplacementRecord record;
    for (Placement& placement : placements_) {
        if (!placement.file) throw std::logic_error("companions without their file: " + placement.target.string());
        ReplacementRecord::Placement entry{relativeTo(placement.target, base), closed(*placement.file), {}};
        if (*entry.target.begin() == "..")
            throw std::logic_error("a target outside its folder: " + entry.target.string());
        for (auto& [suffix, staged] : placement.companions) entry.companions.emplace_back(suffix, closed(*staged));
        record.placements.push_back(std::move(entry));
    }
    for (const fs::path& removal : removals_) record.removals.push_back(relativeTo(removal, base));
    return record;
}

std::string DatabaseReplacement::label() const {
    return !placements_.empty() ? placements_.front().target.filename().string()
                                : removals_.front().filename().string();
}

fs::path DatabaseReplacement::writeRecord(const ReplacementRecord& record) {
    const std::string text = ReplacementRecords::encode(record);
    const auto files = FileSystem::current();
    std::error_code error;
    fs::path temporary;
    auto file = TemporaryFiles::create(*files, folder_, label(), temporary, error);
    throwIf(error, "creating the record of a replacement");
    file->write(text, error);
    if (!error) file->sync(error);
    if (!error) file->close(error);
    file.reset();
    // Under its own name only whole: a link, which never replaces another record.
    const fs::path recordPath = folder_ / ReservedNames::replacementRecordName(temporary.filename().string());
    if (!error) files->link(temporary, recordPath, error);
    std::error_code ignored;
    files->remove(temporary, ignored);
    throwIf(error, "recording a replacement");
    recorded_ = true;
    return recordPath;
}

void DatabaseReplacement::carryOut() {
    if (started_) throw std::logic_error("a replacement carried out twice");
    started_ = true;
    if (placements_.empty() && removals_.empty()) return;
    const ReplacementRecord record = closeAndDescribe();
    finishEarlierOnes(record);
    if (!placements_.empty()) {
        // The staged names are durable before a record names them.
        std::error_code error;
        FileSystem::current()->syncFolder(folder_, error);
        throwIf(error, "syncing " + folder_.filename().string());
    }
    const fs::path recordPath = writeRecord(record);
    const auto finish = [&] {
        syncFolders({folder_});  // the commit point
        const bool placed = carryOutRecord(folder_, record);
        removeRecord(recordPath);
        if (!placed) {
            throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                    "placing " + placements_.front().target.filename().string());
        }
    };
    try {
        finish();
    } catch (const std::system_error&) {
        // Once more: a passing fault should not leave files half replaced while the app runs.
        try {
            finish();
            return;
        } catch (const std::system_error&) {
            // Left as the record has it: its files do not open (isUnfinishedAt)
            // until a later replacement of them or the next start finishes it.
        }
        printEngineLine("Error: the replacement of " + label() +
                        " stays recorded: its files do not open until it is finished");
        throw;
    }
}

void DatabaseReplacement::finishEarlierOnes(const ReplacementRecord& record) const {
    std::set<fs::path> files;
    for (const auto& placement : record.placements) files.insert(resolvedFrom(folder_, placement.target));
    for (const auto& removal : record.removals) files.insert(resolvedFrom(folder_, removal));
    std::set<fs::path> folders{absoluteOf(folder_)};
    for (const fs::path& file : files) {
        for (fs::path& folder : foldersThatMayRecord(file)) folders.insert(std::move(folder));
    }
    for (const fs::path& folder : folders) {
        for (const RecordFile& found : recordFilesIn(folder)) {
            if (!found.record || !changesAnyOf(folder, *found.record, files)) continue;
            try {
                finishRecorded(folder, found);
            } catch (const std::system_error& stopped) {
                printEngineLine("Error: the replacement recorded in " + found.path.filename().string() +
                                " could not be finished: " + stopped.what());
                throw;
            }
        }
    }
}

namespace DatabaseReplacements {

Unfinished completeInterrupted(const fs::path& folder) {
    Unfinished unfinished;
    for (const RecordFile& found : recordFilesIn(folder)) {
        const std::string name = found.path.filename().string();
        if (found.unreadable) {
            printEngineLine("Error: the record " + name + " could not be read: " + found.unreadable.message());
            unfinished.unreadable = true;
            continue;
        }
        if (!found.record) {
            printEngineLine("Error: " + name + " holds no replacement of database files: removed");
            std::error_code failure;
            FileSystem::current()->remove(found.path, failure);
            continue;
        }
        try {
            finishRecorded(folder, found);
        } catch (const std::system_error& stopped) {
            printEngineLine("Error: the replacement recorded in " + name + " could not be finished: " +
                            stopped.what());
            for (const auto& placement : found.record->placements) {
                unfinished.stagedNames.insert(placement.file);
                for (const auto& [suffix, staged] : placement.companions) unfinished.stagedNames.insert(staged);
            }
        }
    }
    return unfinished;
}

bool isUnfinishedAt(const fs::path& file) {
    const std::set<fs::path> named{absoluteOf(file)};
    for (const fs::path& folder : foldersThatMayRecord(file)) {
        for (const RecordFile& found : recordFilesIn(folder)) {
            if (found.record && changesAnyOf(folder, *found.record, named)) return true;
        }
    }
    return false;
}

}  // namespace DatabaseReplacements
