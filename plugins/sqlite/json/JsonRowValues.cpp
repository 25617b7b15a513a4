#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/json/JsonRowValues.h"

#include <algorithm>

#include "platform/foundation/AsciiText.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"

namespace ExportToJson {

namespace {

bool contains(const std::vector<std::string>& names, const std::string& candidate) {
    return std::find(names.begin(), names.end(), candidate) != names.end();
}

bool isByteArray(const BridgeValue& value) {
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

std::optional<BridgeValue> cellForDeclaredType(const BridgeValue* value, const std::string& declaredType) {
    if (value == nullptr) return std::nullopt;
    const std::string whole = Ascii::upperCased(declaredType);
    const std::string family = Ascii::upperCased(declaredType.substr(0, declaredType.find('(')));
    const bool isInteger = contains(integerTypeNames(), whole) || contains(integerTypeNames(), family);
    const bool isReal = contains(realTypeNames(), whole);
    const bool isNumeric = contains(numericTypeNames(), whole);
    const bool isNumericFamily = contains(numericTypeNames(), family);

    switch (value->kind()) {
    case BridgeValue::Kind::text:
    case BridgeValue::Kind::null: return *value;
    case BridgeValue::Kind::integer:
        if (isInteger || isNumeric) return *value;
        if (isReal || isNumericFamily) return static_cast<double>(*value->getInt());
        return *value;
    case BridgeValue::Kind::floating: return *value;
    case BridgeValue::Kind::array:
        if (isByteArray(*value)) return *value;
        return std::nullopt;
    case BridgeValue::Kind::boolean:
    case BridgeValue::Kind::object: return std::nullopt;
    }
    return std::nullopt;
}

BridgeArray createRowValues(const BridgeArray& rows, std::size_t index, const std::vector<std::string>& names,
                            const std::vector<std::string>& types) {
    BridgeArray out;
    if (names.empty()) return out;
    const BridgeObject* row = index < rows.size() ? rows[index].getObject() : nullptr;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const BridgeValue* value = row ? findValue(*row, names[i]) : nullptr;
        auto cell = cellForDeclaredType(value, i < types.size() ? types[i] : std::string());
        if (!cell)
            throw ExportToJsonError(ExportToJsonError::Case::createRowValues,
                                    "Error value is not (string, nsnull,int64,double,[UInt8]) ");
        out.push_back(std::move(*cell));
    }
    return out;
}

std::vector<BridgeArray> createValues(Database& db, const std::string& query, const std::vector<std::string>& names,
                                      const std::vector<std::string>& types, const BridgeArray& values) {
    using Case = ExportToJsonError::Case;
    BridgeArray rows = rethrowAs<ExportToJsonError>(
        Case::createValues, {{UtilsSQLCipherError::Case::querySQL, "Error query values failed : "}},
        [&] { return UtilsSQLCipher::querySQL(db, query, values); });
    std::vector<BridgeArray> out;
    if (rows.size() < 2) return out;
    rows.erase(rows.begin());
    out.reserve(rows.size());
    const CasePrefix rowFailures[] = {{Case::createRowValues, "Error create row values failed : "}};
    rethrowAs<ExportToJsonError>(Case::createValues, rowFailures, [&] {
        for (std::size_t i = 0; i < rows.size(); ++i) out.push_back(createRowValues(rows, i, names, types));
    });
    return out;
}

}  // namespace ExportToJson
