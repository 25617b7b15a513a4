#pragma once
// The ON DELETE actions of the rows a partial import deletes.
//
// The import runs with foreign keys off and removes a stored row for good
// when the description marks it deleted, so the engine acts on nothing. This
// does what its foreign keys would, and below a row it marks what the app's
// own soft DELETE does (UtilsDelete.h):
// - before each delete, the values that the keys of other tables read in the
//   rows going are kept, per table and referenced column list;
// - once the last table's rows are written, every live row (sql_deleted = 0
//   where the table has that column, every row where it has not) that
//   references a kept value no row holds any more takes its key's action:
//   CASCADE marks it (sql_deleted = 1) in a table with sql_deleted and
//   deletes it in one without; SET NULL and SET DEFAULT write NULL or the
//   declared default into its key; RESTRICT refuses the import. Every row so
//   marked or rewritten gets the current second in last_modified, where the
//   table has one. Below a row deleted, the same holds again; below a row
//   marked, the app's DELETE is followed: the children with sql_deleted are
//   marked in turn, the others stay under the tombstone.
// Keys without an action (NO ACTION) and keys back into a table already on
// the way down (a self-reference, a cycle) are left, as the app's DELETE
// leaves them. Rows the description itself wrote count like any other.
//
// Cost: the values are kept in temporary tables, so each referencing table is
// reached by a fixed number of statements per level, whatever the number of
// rows deleted; keeping them costs one insert beside each row's delete.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/values/BridgeValue.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"

namespace ImportFromJson {

class DeletedRowActions {
public:
    explicit DeletedRowActions(SqliteConnection& db);
    // Drops the temporary tables still standing; failures are left to the
    // rollback that follows a failed import.
    ~DeletedRowActions();
    DeletedRowActions(const DeletedRowActions&) = delete;
    DeletedRowActions& operator=(const DeletedRowActions&) = delete;

    // To be called right before the rows of `table` whose `keyColumn` holds
    // `key` are deleted. Fails with ImportSql::SqlError.
    void keepReferencedValues(const std::string& table, const std::string& keyColumn, const BridgeValue& key);

    // Every action, tables taken in the order of their names (so the
    // description's order does not matter). A RESTRICT refusal fails with
    // ImportFromJsonError createDatabaseData "Restrict mode related items
    // exist please delete them first: rows of <child> reference <table>
    // <key>"; a failed statement with the same case and its message. Either
    // way the caller's rollback undoes what was done.
    void apply();

    // What the temporary tables' own writes added to the connection's total
    // change counter, which the import does not count as changes.
    std::int64_t bookkeepingChanges() const;

private:
    class Work;
    std::unique_ptr<Work> work_;
};

}  // namespace ImportFromJson
