#pragma once
// Which foreign key stopped a removal of rows, for a refusal that names the
// tables instead of the engine's bare "FOREIGN KEY constraint failed".
//
// The removal is run again inside a savepoint of its own with the
// connection's foreign keys deferred (PRAGMA defer_foreign_keys), so that it
// runs through, its ON DELETE actions included; PRAGMA foreign_key_check then
// lists the rows left referencing what is gone, and everything is undone.
// Rows that referenced nothing before the removal (an orphan a run with
// foreign keys off left) do not count.

#include <functional>
#include <optional>
#include <string>

#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"

namespace RemovalBlocker {

struct Reference {
    std::string referencing;  // the table whose rows still reference removed ones
    std::string referenced;   // the table those removed rows were in
};

// Whether an engine message is a foreign key's refusal.
bool isForeignKeyFailure(const std::string& message);

// The first reference `removal` leaves without its row, or nothing (none
// found, or the look-up failed). Changes nothing: the connection's deferral
// setting is put back, and a failure of `removal` ends the run there.
std::optional<Reference> find(SqliteConnection& db, const std::function<void()>& removal);

}  // namespace RemovalBlocker
