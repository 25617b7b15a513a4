/*
 * Checks an import description before it reaches the database: names must be plain SQL
 * identifiers, row cells must have a stored form, and incoming rows are compared with stored ones.
 * findNameProblem walks the tables and then the views, and returns the first problem together with
 * the kind of list it came from; validateDescriptionNames maps that kind to the matching error
 * case. makeStorable converts cells in place and is shared by storableRow, which reports a problem
 * as text, and by makeRowStorable and checkRowValidity, which throw it.
 */
#include "plugins/sqlite/json/UtilsJsonValidation.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/AsciiText.h"
#include "plugins/sqlite/engine/statements/SqlTokens.h"

namespace UtilsJson {

namespace {

std::string inQuotes(std::string_view name) { return "\"" + std::string(name) + "\""; }

// Every item must be an integer from 0 to 255; an empty array passes.
bool isByteArray(const BridgeArray& items) {
    for (const auto& item : items) {
        auto byte = item.getInt();
        if (!byte || *byte < 0 || *byte > 255) return false;
    }
    return true;
}

// An integer and a floating number are equal when the floating number is a
// whole number within range that equals the integer exactly.
bool integerEqualsFloating(std::int64_t integer, double floating) {
    // 2^63 itself is excluded because the largest int64 is 2^63 - 1, while -2^63 fits, so the cast
    // below stays in range. For example, 3.0 equals 3, but 3.5 and 1e19 equal no integer.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (!std::isfinite(floating) || floating != std::trunc(floating) || floating < -limit || floating >= limit)
        return false;
    return static_cast<std::int64_t>(floating) == integer;
}

}  // namespace

bool isSqlIdentifier(std::string_view name) {
    // An empty name or one starting with a digit is refused; otherwise every byte must pass
    // SqlTokens::isWordByte.
    if (name.empty() || Ascii::isDigit(name.front())) return false;
    return std::all_of(name.begin(), name.end(), SqlTokens::isWordByte);
}

std::optional<NameProblem> findNameProblem(const std::vector<ImportTable>& tables,
                                           const std::vector<ImportView>& views) {
    // For each table the checks run in this order: table name, each column's name and constraint
    // name, index names, then trigger names. Views are checked only after all tables, and the
    // first problem ends the walk.
    for (const auto& table : tables) {
        std::string name = table.name();
        std::string where = "Table " + inQuotes(name) + ": ";
        if (!isSqlIdentifier(name))
            return NameProblem{NameProblemKind::schema, where + "table name is not an identifier"};
        for (const auto& column : table.schema()) {
            std::string columnName = column.column();
            // An empty column or constraint name is passed over here.
            if (!columnName.empty() && !isSqlIdentifier(columnName))
                return NameProblem{NameProblemKind::schema,
                                   where + "column name " + inQuotes(columnName) + " is not an identifier"};
            std::string constraint = column.constraint();
            if (!constraint.empty() && !isSqlIdentifier(constraint))
                return NameProblem{NameProblemKind::schema,
                                   where + "constraint name " + inQuotes(constraint) + " is not an identifier"};
        }
        for (const auto& index : table.indexes())
            if (!isSqlIdentifier(index.name()))
                return NameProblem{NameProblemKind::indexes,
                                   where + "index name " + inQuotes(index.name()) + " is not an identifier"};
        for (const auto& trigger : table.triggers())
            if (!isSqlIdentifier(trigger.name()))
                return NameProblem{NameProblemKind::triggers,
                                   where + "trigger name " + inQuotes(trigger.name()) + " is not an identifier"};
    }
    for (const auto& view : views) {
        // A view without a name is reported by the view step itself.
        std::string name = view.name();
        if (!name.empty() && !isSqlIdentifier(name))
            return NameProblem{NameProblemKind::views, "View " + inQuotes(name) + ": view name is not an identifier"};
    }
    return std::nullopt;
}

namespace {

// The cell made storable where it stands; false when it has no stored form.
bool makeCellStorable(BridgeValue& cell) {
    switch (cell.kind()) {
    case BridgeValue::Kind::null:
    case BridgeValue::Kind::integer:
    case BridgeValue::Kind::floating:
    case BridgeValue::Kind::text: return true;
    // A boolean becomes the integer 1 or 0.
    case BridgeValue::Kind::boolean: cell = BridgeValue(*cell.getBool() ? 1 : 0); return true;
    // An array is kept only as bytes, so [1, 300] or an array of texts has no stored form.
    case BridgeValue::Kind::array: return isByteArray(*cell.getArray());
    case BridgeValue::Kind::object: return false;
    }
    return false;
}

// The message for the first cell of the row that has no stored form; empty
// when every cell is made storable.
std::string makeStorable(BridgeArray& row, const std::string& tableName, std::size_t rowIndex,
                         const std::vector<std::string>& columnNames) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (makeCellStorable(row[i])) continue;
        // When the row has more cells than there are names, the column is named by its position,
        // such as "at position 4".
        std::string column = i < columnNames.size() ? inQuotes(columnNames[i]) : "at position " + std::to_string(i);
        return "Table " + inQuotes(tableName) + " row " + std::to_string(rowIndex) + " column " + column +
               ": value is not a text, number, byte array or null";
    }
    return "";
}

}  // namespace

StorableRow storableRow(const BridgeArray& row, const std::string& tableName, std::size_t rowIndex,
                        const std::vector<std::string>& columnNames) {
    StorableRow out{row, ""};
    out.problem = makeStorable(out.cells, tableName, rowIndex, columnNames);
    // On a problem the cells are cleared, so callers get either a fully storable row or an empty
    // one with a message.
    if (!out.problem.empty()) out.cells.clear();
    return out;
}

void validateDescriptionNames(const std::vector<ImportTable>& tables, const std::vector<ImportView>& views) {
    auto problem = findNameProblem(tables, views);
    if (!problem) return;
    switch (problem->kind) {
    case NameProblemKind::schema: throw UtilsJsonError(UtilsJsonError::Case::validateSchema, problem->message);
    case NameProblemKind::indexes: throw UtilsJsonError(UtilsJsonError::Case::validateIndexes, problem->message);
    case NameProblemKind::triggers: throw UtilsJsonError(UtilsJsonError::Case::validateTriggers, problem->message);
    case NameProblemKind::views: throw UtilsJsonError(UtilsJsonError::Case::validateViews, problem->message);
    }
}

BridgeArray checkRowValidity(const BridgeArray& row, const std::string& tableName, std::size_t rowIndex,
                             const std::vector<std::string>& columnNames) {
    BridgeArray cells = row;
    // Works on a copy, so the caller's row stays as it was, and throws case checkRowValidity at
    // the first cell that cannot be stored.
    makeRowStorable(cells, tableName, rowIndex, columnNames);
    return cells;
}

void makeRowStorable(BridgeArray& row, const std::string& tableName, std::size_t rowIndex,
                     const std::vector<std::string>& columnNames) {
    const std::string problem = makeStorable(row, tableName, rowIndex, columnNames);
    if (!problem.empty()) throw UtilsJsonError(UtilsJsonError::Case::checkRowValidity, problem);
}

bool sameNumber(const BridgeValue& a, const BridgeValue& b) {
    if (a.isInt() && b.isInt()) return *a.getInt() == *b.getInt();
    // Two floating NaNs never compare equal.
    if (a.isDouble() && b.isDouble()) return *a.getDouble() == *b.getDouble();
    if (a.isInt() && b.isDouble()) return integerEqualsFloating(*a.getInt(), *b.getDouble());
    if (a.isDouble() && b.isInt()) return integerEqualsFloating(*b.getInt(), *a.getDouble());
    return false;
}

bool rowDiffersFromStored(const BridgeArray& incoming, const BridgeArray& stored) {
    // Rows of different lengths count as different here instead of raising an error.
    if (incoming.size() != stored.size()) return true;
    for (std::size_t i = 0; i < incoming.size(); ++i) {
        const BridgeValue& a = incoming[i];
        const BridgeValue& b = stored[i];
        // Numbers compare by value across kinds, so 3 against 3.0 is equal; any other pair,
        // including a number against text, uses the values' own equality.
        bool equal = (a.isNumber() && b.isNumber()) ? sameNumber(a, b) : a == b;
        if (!equal) return true;
    }
    return false;
}

}  // namespace UtilsJson
