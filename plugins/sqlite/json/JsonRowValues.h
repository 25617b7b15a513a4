#pragma once
// Cells of exported rows by the declared type of their column. A value whose
// storage kind suits the declared type keeps the type's form (an integer in a
// REAL or NUMERIC(p,s) column becomes a floating number, unless it lies beyond
// ±2^53, where a floating number would change it); any other legal value keeps
// its own kind, so no legal row ever fails to export.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/values/BridgeValue.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"
#include "plugins/sqlite/json/ExportToJsonError.h"

namespace ExportToJson {

// The declared-type families; members are upper case, matched exactly.
const std::vector<std::string>& realTypeNames();
const std::vector<std::string>& integerTypeNames();
const std::vector<std::string>& textTypeNames();
const std::vector<std::string>& blobTypeNames();
const std::vector<std::string>& numericTypeNames();

// The cell for one stored value (text, integer, floating number, byte array as
// an array of numbers, or null) under a declared type; nothing when there is
// no value or it is of a kind a column cannot hold.
std::optional<BridgeValue> cellForDeclaredType(const BridgeValue* value, const std::string& declaredType);

// One output row: for each name in order, the cell of the value that the row
// at `index` of `rows` (query rows without their column entry) holds under
// it. `types` is at least as long as `names`. Fails with case createRowValues
// when a value is missing or of an unsupported kind.
BridgeArray createRowValues(const BridgeArray& rows, std::size_t index, const std::vector<std::string>& names,
                            const std::vector<std::string>& types);

// The output rows of a SELECT (with `values` bound), in the query's order; an
// empty list when it finds nothing. Fails with case createValues ("Error query
// values failed : " or "Error create row values failed : " followed by the
// cause's message).
std::vector<BridgeArray> createValues(SqliteConnection& db, const std::string& query, const std::vector<std::string>& names,
                                      const std::vector<std::string>& types, const BridgeArray& values = {});

}  // namespace ExportToJson
