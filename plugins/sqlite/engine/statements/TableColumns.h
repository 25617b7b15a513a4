#pragma once
// A table's column names and declared types, read from the catalogue: what
// the soft delete and the JSON import and export ask of a table. Stateless.

#include <string>
#include <string_view>
#include <vector>

#include "plugins/sqlite/engine/EngineError.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"

enum class TableColumnsErrorCase { getTableColumnNamesTypes };

struct TableColumnsErrorTraits {
    using Case = TableColumnsErrorCase;
    static constexpr std::string_view typeName = "TableColumnsError";
    static constexpr std::string_view caseNames[] = {"getTableColumnNamesTypes"};
};

using TableColumnsError = EngineError<TableColumnsErrorTraits>;

// Column names and their declared types (possibly empty), in column order.
struct TableColumnNamesTypes {
    std::vector<std::string> names;
    std::vector<std::string> types;
};

namespace TableColumns {

// Two empty lists for a table that does not exist. Fails with
// getTableColumnNamesTypes: "Error: getTableColumnNamesTypes Failed in
// selectSQL : " + the statement layer's message, or "... no name" / "... no
// type" for a catalogue row without one.
TableColumnNamesTypes namesAndTypes(SqliteConnection& db, const std::string& table);

}  // namespace TableColumns
