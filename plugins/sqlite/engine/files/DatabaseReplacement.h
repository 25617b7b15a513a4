// Replaces database files together with their companions (DatabaseFileNames.h)
// so that a stop at any step, a kill or a power cut, leaves each database the
// old one or the new one, whole, with nothing of the replacement beside it.
// SQLite takes a log or a journal found beside a database file for that
// file's, so an old log may never stand beside a new file, nor a new log
// beside the old one; and no rename replaces a group of files at once. So:
//
// 1. Staging: every new file is made whole in the database folder under a
//    temporary name of the program's own (a copy, a second name of a file
//    that moves, or written by the caller); its bytes, then the folder's
//    names, are made durable.
// 2. The commit point: the record of what goes where (ReplacementRecord.h) is
//    written whole under a temporary name, synced, given its reserved name in
//    one step, and the folder is synced.
// 3. For each target: the companions it has and the new file lacks go, the
//    staged companions take their names, the folder is synced, and the staged
//    file takes the target's name. The folders are synced; then the files to
//    remove afterwards (a moved source) go, each with its companions, and their
//    folders are synced.
// 4. The record is removed, and the folder synced: what was reported done
//    survives a power cut.
//
// A stop before step 2 leaves only staged temporaries, which the start-up
// sweep removes: nothing changed. A stop after it leaves the record, which the
// sweep carries out (completeInterrupted) before any call is served; each step
// looks first whether it was done. A file to remove afterwards goes only once
// every target stands. While the program runs, a failed step 3 or 4 is tried
// once more; still unfinished, the replacement stays recorded and its files
// do not open until a later replacement of them, or the next start, finishes
// it: nothing the app writes through the plugin is lost to a replacement
// reported failed and finished later.
//
// Every step goes through FileSystem::current(); failures throw std::system_error.
#pragma once

#include "platform/foundation/AtomicFileWriter.h"

#include <deque>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct ReplacementRecord;

class DatabaseReplacement {
public:
    // Stages the new files in `folder`, a database folder (which the start-up
    // sweep covers), where the record goes too.
    explicit DatabaseReplacement(std::filesystem::path folder);
    // Removes what was staged here, unless the record names it.
    ~DatabaseReplacement();
    DatabaseReplacement(const DatabaseReplacement&) = delete;
    DatabaseReplacement& operator=(const DatabaseReplacement&) = delete;

    // The new file for `target` (in the folder or below it), for the caller to
    // write; valid until carryOut().
    AtomicFileWriter& newFile(const std::filesystem::path& target);
    // The new file's companion ("-wal", "-journal", "-shm"), for the caller to write.
    AtomicFileWriter& newCompanion(const std::filesystem::path& target, std::string_view suffix);
    // Copies of the file `from` and of its companions, as the new files for `target`.
    void stageCopy(const std::filesystem::path& from, const std::filesystem::path& target);
    // The file `from` and its companions as the new files for `target`, which
    // they leave once it is in place: second names of them (copies across
    // file systems), so they stay whole where they are until then.
    void stageMove(const std::filesystem::path& from, const std::filesystem::path& target);
    // A closed and synced temporary of the folder (the caller's, which keeps
    // it unless the record names it) as the new file for `target`.
    void adopt(const std::filesystem::path& staged, const std::filesystem::path& target);
    // The database file and its companions go once every target stands.
    void removeAfterwards(const std::filesystem::path& database);

    // Steps 1 to 4, once, after finishing any replacement recorded before
    // that puts one of these files in place or removes it (the next start
    // would carry it out over them); that one failing, nothing is done. When
    // steps 3 and 4 fail twice, what the record names is left as it stands,
    // for a later replacement of those files or the start-up sweep to finish
    // (recorded()): until then the files do not open (isUnfinishedAt), so
    // nothing the app writes is lost when it is finished.
    void carryOut();
    bool recorded() const { return recorded_; }

private:
    struct Staged {
        std::optional<AtomicFileWriter> writer;  // until carryOut()
        std::filesystem::path path;              // once closed (or when given)
        bool owned = true;                       // removed when not carried out
    };
    struct Placement {
        std::filesystem::path target;
        Staged* file = nullptr;
        std::vector<std::pair<std::string, Staged*>> companions;
    };

    Placement& placementFor(const std::filesystem::path& target);
    Staged& stageWriter(const std::filesystem::path& finalName, std::filesystem::perms permissions);
    Staged& stageSecondName(const std::filesystem::path& from, const std::filesystem::path& finalName);
    // Closes every staged writer and says what goes where.
    ReplacementRecord closeAndDescribe();
    // Step 2 but for the folder's sync; recorded() from then on. Its path.
    std::filesystem::path writeRecord(const ReplacementRecord& record);
    // Carries out the records that change one of the record's files; throws when one fails.
    void finishEarlierOnes(const ReplacementRecord& record) const;
    // The first file's name, for the record's name and the log.
    std::string label() const;

    std::filesystem::path folder_;
    std::deque<Staged> staged_;  // a deque: placements point into it
    std::vector<Placement> placements_;
    std::vector<std::filesystem::path> removals_;
    bool started_ = false;
    bool recorded_ = false;
};

namespace DatabaseReplacements {

// What the records of a folder left for a later start: the staged files of
// those that could not be carried out, and whether one could not be read
// (its staged files are then unknown).
struct Unfinished {
    std::set<std::string> stagedNames;
    bool unreadable = false;
};

// Carries out every record in the folder (step 3, then 4) and removes a file
// under a record's name that holds none. Best-effort: a failure is written to
// the log and the record stays for the next start.
Unfinished completeInterrupted(const std::filesystem::path& folder);

// Whether a record left unfinished puts the file in place or removes it: the
// file (or its companions) may then be half replaced, and must not be opened.
// Looks in the file's folder and those above it within the app's home, where
// such a record lies; a record that cannot be read counts as none.
bool isUnfinishedAt(const std::filesystem::path& file);

}  // namespace DatabaseReplacements
