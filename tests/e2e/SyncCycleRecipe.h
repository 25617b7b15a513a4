#pragma once
// The synchronisation cycle as the reference gives it
// (docs/plugins/PelloraSQLite.md, "Synchronisation"): the statements of its
// "sync-cycle" blocks, read from the page as they stand, and the filter's
// rule, which the page gives in words. A change to the page's recipe is a
// change to what the cycle's test runs.

#include <cstdint>
#include <string>
#include <vector>

struct SyncCycleRecipe {
    std::string tables;             // the example's tables and the record of deleted keys
    std::string stamp;              // the stamping trigger, written for `message`
    std::string tagExistingTable;   // adds the tag to `label`, made without one
    std::string clock;              // the database's clock: "now" and "syncdate"
    std::string filter;             // the stored rows and record entries of the incoming keys, for `message`
    std::string recordKeptMarks;    // before each import
    std::string recordStoredMarks;  // before each purge
    std::string pruneRecord;        // after each purge
    std::string repair;             // after the imports and at start

    // Throws when a block is missing, or when the page has a block the cycle does not know.
    static SyncCycleRecipe fromPage();
    // A statement the page writes for `message`, with `table` in its place.
    static std::string forTable(const std::string& statement, const std::string& table);
};

// What the filter reads of one incoming key on this device.
struct StoredKey {
    bool stored = false;
    bool storedDeleted = false;
    std::int64_t lastModified = 0;
    std::string ver;
    bool inRecord = false;
};

struct IncomingRow {
    bool deleted = false;
    std::int64_t lastModified = 0;
    std::string ver;
};

// Whether the filter lets the incoming row through to the import.
bool filterKeeps(const IncomingRow& incoming, const StoredKey& stored);
