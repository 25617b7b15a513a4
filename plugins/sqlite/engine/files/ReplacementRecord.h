// The record of a replacement of database files under way
// (DatabaseReplacement.h): what goes where, written whole into the database
// folder before the first file changes, under a name of the program's own
// (ReservedNames::replacementRecordName), and removed once the last has.
// Its text is a JSON object:
//
//   {"place": [{"target": "xSQLite.db", "file": ".pellora.xSQLite.db.part-Ab12Cd",
//               "companions": {"-wal": ".pellora.xSQLite.db-wal.part-Zz09Qq"}}],
//    "remove": ["../Library/old/x.db"]}
//
// Paths are relative to the record's folder: a target lies in it or below it,
// a staged file ("file", a companion's) is a temporary in it, and a file
// removed once the targets are in place (with its companions) lies anywhere.
// A ".." steps back along the folder's path as written, not out of the
// target of a link on it (DatabaseReplacement.cpp resolves it so).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ReplacementRecord {
    struct Placement {
        std::filesystem::path target;
        std::string file;
        // The companions the new file comes with: suffix ("-wal", ...) and staged name.
        std::vector<std::pair<std::string, std::string>> companions;

        const std::string* stagedCompanion(std::string_view suffix) const;
    };

    std::vector<Placement> placements;
    std::vector<std::filesystem::path> removals;
};

namespace ReplacementRecords {

// The record's text. Throws std::system_error (EILSEQ) for a name that is no
// UTF-8 text, which JSON cannot hold.
std::string encode(const ReplacementRecord& record);

// Nothing when the text is no record of that form: no JSON object, a target
// that leaves the folder, a staged name that is no temporary of the folder, a
// suffix that is no companion's, an absolute path.
std::optional<ReplacementRecord> decode(std::string_view text);

}  // namespace ReplacementRecords
