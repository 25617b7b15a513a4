#include "plugins/sqlite/engine/statements/TableColumns.h"

#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"

namespace TableColumns {

TableColumnNamesTypes namesAndTypes(SqliteConnection& db, const std::string& table) {
    using Case = TableColumnsError::Case;
    const BridgeArray rows = rethrowAs<TableColumnsError>(
        Case::getTableColumnNamesTypes,
        {{UtilsSQLCipherError::Case::querySQL, "Error: getTableColumnNamesTypes Failed in selectSQL : "}},
        [&] { return UtilsSQLCipher::querySQL(db, "SELECT name, type FROM pragma_table_info(?);", {table}); });
    TableColumnNamesTypes result;
    // Index 0 of the result is never read as a column, so a result of one element or none gives
    // two empty lists.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const BridgeValue* name = rows[i].find("name");
        // A row without a string name or type stops the whole read with an exception instead of
        // leaving the two lists of unequal length.
        if (name == nullptr || !name->isString())
            throw TableColumnsError(Case::getTableColumnNamesTypes, "Error: getTableColumnNamesTypes no name");
        result.names.push_back(*name->getString());
        const BridgeValue* type = rows[i].find("type");
        if (type == nullptr || !type->isString())
            throw TableColumnsError(Case::getTableColumnNamesTypes, "Error: getTableColumnNamesTypes no type");
        result.types.push_back(*type->getString());
    }
    return result;
}

}  // namespace TableColumns
