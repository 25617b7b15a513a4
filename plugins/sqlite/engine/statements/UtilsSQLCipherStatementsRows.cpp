#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatementsRows.h"

#include <algorithm>

#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"

namespace UtilsSQLCipher::Rows {

BridgeValue columnValue(sqlite3_stmt* statement, int column) {
    const int type = sqlite3_column_type(statement, column);
    switch (type) {
    case SQLITE_INTEGER:
        return BridgeValue(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return BridgeValue(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_column_text(statement, column);
        if (text == nullptr) return {};
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
        return BridgeValue(std::string(reinterpret_cast<const char*>(text), size));
    }
    case SQLITE_BLOB: {
        const void* data = sqlite3_column_blob(statement, column);
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
        // A zero-length blob has no data pointer, yet it is an empty byte
        // array, not null: a NOT NULL column holds it.
        if (data == nullptr || size == 0) return BridgeValue(BridgeArray{});
        // Byte arrays travel as arrays of numbers: each byte becomes one, read
        // straight from the engine's buffer.
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        BridgeArray numbers;
        numbers.reserve(size);
        for (std::size_t i = 0; i < size; ++i) numbers.emplace_back(static_cast<int>(bytes[i]));
        return BridgeValue(std::move(numbers));
    }
    case SQLITE_NULL:
        return {};
    default:
        throw UtilsSQLCipherError(UtilsSQLCipherError::Case::fetchColumnInfo,
                                  "Error: fetchColumnInfo column_type " + std::to_string(type) + " failed");
    }
}

std::vector<std::string> columnNames(sqlite3_stmt* statement) {
    const int count = sqlite3_column_count(statement);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int column = 0; column < count; ++column) {
        const char* name = sqlite3_column_name(statement, column);
        if (name == nullptr) {
            throw UtilsSQLCipherError(UtilsSQLCipherError::Case::fetchColumnInfo, "Error: fetchColumnInfo column_name failed");
        }
        names.emplace_back(name);
    }
    return names;
}

BridgeObject columnEntry(const std::vector<std::string>& names) {
    BridgeArray list(names.begin(), names.end());
    return BridgeObject{{"ios_columns", BridgeValue(std::move(list))}};
}

RowLayout rowLayout(const std::vector<std::string>& names) {
    RowLayout columns;
    columns.reserve(names.size());
    for (std::size_t column = 0; column < names.size(); ++column) columns.emplace_back(names[column], static_cast<int>(column));
    // By name, and within one name by column, so that the last of a name is kept.
    std::sort(columns.begin(), columns.end());
    RowLayout layout;
    layout.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i + 1 < columns.size() && columns[i + 1].first == columns[i].first) continue;
        layout.push_back(std::move(columns[i]));
    }
    return layout;
}

BridgeObject currentRow(sqlite3_stmt* statement, const RowLayout& layout) {
    // The layout is in key order: each member goes at the end, with no search.
    BridgeObject row;
    for (const auto& [name, column] : layout) row.emplace_hint(row.end(), name, columnValue(statement, column));
    return row;
}

int appendAllRows(sqlite3_stmt* statement, BridgeArray& rows) {
    int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW) return rc;
    const std::vector<std::string> names = columnNames(statement);
    if (rows.empty()) rows.emplace_back(columnEntry(names));
    const RowLayout layout = rowLayout(names);
    for (; rc == SQLITE_ROW; rc = sqlite3_step(statement)) rows.emplace_back(currentRow(statement, layout));
    return rc;
}

}  // namespace UtilsSQLCipher::Rows
