#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/json/JsonRowValues.h"

#include <algorithm>

#include "platform/foundation/AsciiText.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatementsRows.h"

namespace ExportToJson {

namespace {

bool contains(const std::vector<std::string>& names, const std::string& candidate) {
    return std::find(names.begin(), names.end(), candidate) != names.end();
}

bool isByteArray(const BridgeValue& value) {  // its elements are whole numbers 0 to 255
    const BridgeArray* items = value.getArray();
    if (!items) return false;
    for (const auto& item : *items) {
        auto byte = item.getInt();
        if (!byte || *byte < 0 || *byte > 255) return false;
    }
    return true;
}

}  // namespace

// Function-local statics: built once, thread-safe on first use.
const std::vector<std::string>& realTypeNames() {
    static const std::vector<std::string> names = {"REAL", "DOUBLE", "DOUBLE PRECISION", "FLOAT"};
    return names;
}
const std::vector<std::string>& integerTypeNames() {
    static const std::vector<std::string> names = {"INTEGER", "INT",  "TINYINT", "SMALLINT", "MEDIUMINT",
                                                   "BIGINT",  "UNSIGNED BIG INT", "INT2",    "INT8"};
    return names;
}
const std::vector<std::string>& textTypeNames() {
    static const std::vector<std::string> names = {"TEXT",   "CHARACTER",        "VARCHAR", "VARYING CHARACTER",
                                                   "NCHAR",  "NATIVE CHARACTER", "NVARCHAR", "CLOB"};
    return names;
}
const std::vector<std::string>& blobTypeNames() {
    static const std::vector<std::string> names = {"BLOB"};
    return names;
}
const std::vector<std::string>& numericTypeNames() {
    static const std::vector<std::string> names = {"NUMERIC", "DECIMAL", "BOOLEAN", "DATE", "DATETIME"};
    return names;
}

namespace {

// What a declared type asks of a stored integer: whether it becomes a
// floating number (a REAL column's, or a NUMERIC-family type's other than
// the whole names).
bool integerBecomesFloating(const std::string& declaredType) {
    const std::string whole = Ascii::upperCased(declaredType);
    const std::string family = Ascii::upperCased(declaredType.substr(0, declaredType.find('(')));
    const bool isInteger = contains(integerTypeNames(), whole) || contains(integerTypeNames(), family);
    const bool isNumeric = contains(numericTypeNames(), whole);
    if (isInteger || isNumeric) return false;
    return contains(realTypeNames(), whole) || contains(numericTypeNames(), family);
}

// Whether a floating number holds the integer exactly: within ±2^53, every
// integer is one. Beyond it the integer stays one, or the import would
// bring back a neighbour of it.
bool holdsExactly(std::int64_t integer) {
    constexpr std::int64_t limit = std::int64_t{1} << 53;
    return integer >= -limit && integer <= limit;
}

const char* const notStorableMessage = "Error value is not (string, nsnull,int64,double,[UInt8]) ";

// The cell a value is kept as, once its column's type has been classified.
std::optional<BridgeValue> cellFor(BridgeValue value, bool integerAsFloating) {
    switch (value.kind()) {
    case BridgeValue::Kind::text:
    case BridgeValue::Kind::null:
    case BridgeValue::Kind::floating: return value;
    case BridgeValue::Kind::integer:
        if (integerAsFloating && holdsExactly(*value.getInt())) return static_cast<double>(*value.getInt());
        return value;
    case BridgeValue::Kind::array:
        if (isByteArray(value)) return value;
        return std::nullopt;
    case BridgeValue::Kind::boolean:
    case BridgeValue::Kind::object: return std::nullopt;
    }
    return std::nullopt;
}

// Where each output cell comes from in a statement's result: the last
// result column of its name (as a row object keeps it), and whether its
// declared type turns integers into floating numbers. Computed once per query.
struct ColumnPlan {
    std::vector<int> columns;  // -1: the result has no column of that name
    std::vector<bool> integerAsFloating;
    bool complete = true;

    ColumnPlan(sqlite3_stmt* statement, const std::vector<std::string>& names, const std::vector<std::string>& types) {
        const std::vector<std::string> resultNames = UtilsSQLCipher::Rows::columnNames(statement);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto last = std::find(resultNames.rbegin(), resultNames.rend(), names[i]);
            columns.push_back(last == resultNames.rend() ? -1 : static_cast<int>(resultNames.rend() - last - 1));
            integerAsFloating.push_back(integerBecomesFloating(i < types.size() ? types[i] : std::string()));
            complete = complete && columns.back() >= 0;
        }
    }

    BridgeArray row(sqlite3_stmt* statement) const {
        BridgeArray out;
        out.reserve(columns.size());
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // Stored values are always of a kind a cell holds.
            out.push_back(*cellFor(UtilsSQLCipher::Rows::columnValue(statement, columns[i]), integerAsFloating[i]));
        }
        return out;
    }
};

}  // namespace

std::optional<BridgeValue> cellForDeclaredType(const BridgeValue* value, const std::string& declaredType) {
    if (value == nullptr) return std::nullopt;
    return cellFor(*value, integerBecomesFloating(declaredType));
}

BridgeArray createRowValues(const BridgeArray& rows, std::size_t index, const std::vector<std::string>& names,
                            const std::vector<std::string>& types) {
    BridgeArray out;
    if (names.empty()) return out;
    const BridgeObject* row = index < rows.size() ? rows[index].getObject() : nullptr;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const BridgeValue* value = row ? findValue(*row, names[i]) : nullptr;
        auto cell = cellForDeclaredType(value, i < types.size() ? types[i] : std::string());
        if (!cell) throw ExportToJsonError(ExportToJsonError::Case::createRowValues, notStorableMessage);
        out.push_back(std::move(*cell));
    }
    return out;
}

std::vector<BridgeArray> createValues(SqliteConnection& db, const std::string& query, const std::vector<std::string>& names,
                                      const std::vector<std::string>& types, const BridgeArray& values) {
    using Case = ExportToJsonError::Case;
    // Each row is read in column order straight from the statement; a name
    // the result lacks fails once the query has run, as a missing member of
    // a row object would.
    std::vector<BridgeArray> out;
    std::optional<ColumnPlan> plan;
    rethrowAs<ExportToJsonError>(
        Case::createValues, {{UtilsSQLCipherError::Case::querySQL, "Error query values failed : "}}, [&] {
            UtilsSQLCipher::queryEachRow(db, query, values, [&](sqlite3_stmt* statement) {
                if (!plan) plan.emplace(statement, names, types);
                if (plan->complete) out.push_back(plan->row(statement));
            });
        });
    const CasePrefix rowFailures[] = {{Case::createRowValues, "Error create row values failed : "}};
    rethrowAs<ExportToJsonError>(Case::createValues, rowFailures, [&] {
        if (plan && !plan->complete) throw ExportToJsonError(Case::createRowValues, notStorableMessage);
    });
    return out;
}

}  // namespace ExportToJson
