#pragma once
// Soft delete with foreign-key actions, and the rows an UPDATE or DELETE
// touches (for the statement layer's RETURNING work-around).
//
// In a table that takes part in synchronisation (it has "last_modified" and
// "sql_deleted") a DELETE marks rows with sql_deleted = 1 instead of removing
// them. Before that, every table whose foreign keys reference the table is
// treated by its ON DELETE action: CASCADE marks the referencing live rows
// (and, in turn, theirs), SET NULL and SET DEFAULT rewrite their key columns,
// RESTRICT refuses the whole delete while live referencing rows exist. Every
// row so changed in a table with "last_modified" gets the current time there
// (whole seconds since 1970), so the next partial export carries it.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/values/BridgeValue.h"
#include "plugins/sqlite/engine/EngineError.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"

enum class UtilsDeleteErrorCase {
    findReferencesAndUpdate,
    getReferences,
    getRefs,
    getUpdDelReturnedValues,
    executeUpdateForDelete,
    searchForRelatedItems,
    upDateWhereForRestrict,
};
struct UtilsDeleteErrorTraits {
    using Case = UtilsDeleteErrorCase;
    static constexpr std::string_view typeName = "UtilsDeleteError";
    static constexpr std::string_view caseNames[] = {
        "findReferencesAndUpdate", "getReferences",         "getRefs", "getUpdDelReturnedValues",
        "executeUpdateForDelete",  "searchForRelatedItems", "upDateWhereForRestrict",
    };
};
using UtilsDeleteError = EngineError<UtilsDeleteErrorTraits>;

namespace UtilsDelete {

// The SET term that stamps a row a delete changes, so that the next partial
// export sees it: the engine's "now" in whole seconds, one value per statement.
inline constexpr const char* lastModifiedNow = "last_modified = CAST(strftime('%s', 'now') AS INTEGER)";

// One column of a table, as the catalogue declares it.
struct ColumnInfo {
    std::string name;
    std::optional<std::string> declaredDefault;  // the DEFAULT expression as declared
    std::int64_t primaryKeyPosition = 0;         // 0: not part of the primary key
};

// The columns of the table of that name in "main", in order (those the
// catalogue's foreign keys name); fails as the statement layer's querySQL does.
std::vector<ColumnInfo> tableColumns(SqliteConnection& db, const std::string& table);
bool hasColumn(const std::vector<ColumnInfo>& columns, std::string_view name);

// What SET NULL or SET DEFAULT writes into each key column: NULL, or the
// column's declared DEFAULT expression (NULL when it declares none), as
// (column, SQL text) pairs in the key's order.
std::vector<std::pair<std::string, std::string>> keyReplacements(const std::vector<std::string>& keyColumns,
                                                                 const std::vector<ColumnInfo>& columns,
                                                                 bool useDeclaredDefault);

// One foreign key of a referencing table that points at the table in question.
struct Reference {
    std::string table;  // the referencing table, as the catalogue names it
    UtilsSQLStatement::ForeignKeyInfo key;
};

// (SET part, WHERE part) of the update of referencing rows.
using UpdateParts = std::pair<std::string, std::string>;

// Treats every referencing table of `table` by its ON DELETE action, for the
// rows of `table` that the WHERE clause (with its values) selects. True when
// done; fails with case findReferencesAndUpdate.
bool findReferencesAndUpdate(SqliteConnection& db, const std::string& table, const std::string& whereClause,
                             const std::vector<std::string>& whereColumns, const BridgeArray& values);

// Every foreign key, in every table of the database, that references `table`
// (matched without regard to letter case) with its ON DELETE action.
std::vector<Reference> getReferences(SqliteConnection& db, const std::string& table);

// The rowids of the live rows of `referencing` whose key columns hold the key
// of a live row of `referenced` selected by the WHERE clause.
std::vector<std::int64_t> searchForRelatedItems(SqliteConnection& db, const std::string& referencing,
                                                const std::string& referenced, const std::string& whereClause,
                                                const std::vector<std::string>& keyColumns,
                                                const std::vector<std::string>& referencedColumns,
                                                const BridgeArray& values);

UpdateParts upDateWhereForCascade(const std::string& keyName, const std::vector<std::int64_t>& rowids);
// Key columns set to their replacement (NULL, or the declared default),
// followed by "sql_deleted = 0" when the table has that column.
UpdateParts upDateWhereForDefault(const std::vector<std::pair<std::string, std::string>>& keyReplacements,
                                  const std::string& keyName, const std::vector<std::int64_t>& rowids,
                                  bool hasSqlDeleted);

// The rowids of the rows an UPDATE or DELETE selects now: its WHERE clause
// (and ORDER BY / LIMIT) with the values bound to it in `boundStatement`; all
// rows of the table when it has no WHERE. Case getUpdDelReturnedValues.
std::vector<std::int64_t> getUpdDelTouchedRowids(SqliteConnection& db, const std::string& sql, const BridgeArray& values,
                                                 sqlite3_stmt* boundStatement);

// The column list `names` of the statement's table for those rowids, as query
// rows. Case getUpdDelReturnedValues.
BridgeArray getUpdDelReturnedValues(SqliteConnection& db, const std::string& sql, const std::string& names,
                                    const std::vector<std::int64_t>& rowids);

// True when every text of a occurs in b (true for an empty a).
bool allContained(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace UtilsDelete
