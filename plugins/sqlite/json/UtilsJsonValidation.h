#pragma once
// Checks the import makes before it writes anything: names that are written
// into statements must be plain identifiers, and every cell must be a value a
// column can store. Also the comparison of an incoming row with its stored
// copy.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/values/BridgeValue.h"
#include "plugins/sqlite/json/ImportData.h"
#include "plugins/sqlite/json/UtilsJson.h"

namespace UtilsJson {

// Letters, digits, "_", "$" and non-ASCII characters, not starting with a digit.
bool isSqlIdentifier(std::string_view name);

// Which check of the description found a name problem.
enum class NameProblemKind { schema, indexes, triggers, views };

struct NameProblem {
    NameProblemKind kind;
    std::string message;
};

// The first table, column, constraint, index, trigger or view name that is
// not an identifier, with the table (or view) named.
std::optional<NameProblem> findNameProblem(const std::vector<ImportTable>& tables,
                                           const std::vector<ImportView>& views);

// Each cell of the row made storable, or a message naming the table, the row
// (counted from 0) and the column of the first cell that is not.
struct StorableRow {
    BridgeArray cells;
    std::string problem;  // empty when every cell is storable
};
StorableRow storableRow(const BridgeArray& row, const std::string& tableName, std::size_t rowIndex,
                        const std::vector<std::string>& columnNames);

// The same checks raising UtilsJsonError: validateSchema (table, column and
// constraint names), validateIndexes, validateTriggers or validateViews; and
// checkRowValidity for a cell that cannot be stored (the storable row is
// returned otherwise).
void validateDescriptionNames(const std::vector<ImportTable>& tables, const std::vector<ImportView>& views);
BridgeArray checkRowValidity(const BridgeArray& row, const std::string& tableName, std::size_t rowIndex,
                             const std::vector<std::string>& columnNames);
// checkRowValidity on the row itself: its cells are made storable in place.
void makeRowStorable(BridgeArray& row, const std::string& tableName, std::size_t rowIndex,
                     const std::vector<std::string>& columnNames);

// Whether an incoming row differs from the stored copy read by storage class:
// numbers compare by value whatever their kind (5 equals 5.0, 5.5 differs
// from 7), texts by characters, byte arrays by bytes, null only equals null.
// Both rows have the same length (the caller checks it).
bool rowDiffersFromStored(const BridgeArray& incoming, const BridgeArray& stored);

// Numbers compared by value, an integer and a floating number included.
bool sameNumber(const BridgeValue& a, const BridgeValue& b);

}  // namespace UtilsJson
