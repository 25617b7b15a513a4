/*
 * Makes ExportToJsonError from the generic EngineError by giving it a type name and one case per
 * export operation, so each failure reports the operation that raised it.
 */
#pragma once
// The error type of the JSON export (ExportToJson), shared by every file of it.

#include <string_view>

#include "plugins/sqlite/engine/EngineError.h"

enum class ExportToJsonErrorCase {
    createExportObject,
    getTablesFull,
    getTablesPartial,
    getSchemaIndexes,
    getValues,
    createIndexes,
    createTriggers,
    createSchema,
    createValues,
    getPartialModeData,
    getTablesModified,
    getSyncDate,
    createRowValues,
    modEmbeddedParentheses,
    getViews,
    setLastExportDate,
    getLastExportDate,
    delExportedRows,
};

struct ExportToJsonErrorTraits {
    using Case = ExportToJsonErrorCase;
    static constexpr std::string_view typeName = "ExportToJsonError";
    // Same order and count as the enum, eighteen each, so a case and its name sit at the same
    // position.
    static constexpr std::string_view caseNames[] = {
        "createExportObject", "getTablesFull",     "getTablesPartial",  "getSchemaIndexes", "getValues",
        "createIndexes",      "createTriggers",    "createSchema",      "createValues",     "getPartialModeData",
        "getTablesModified",  "getSyncDate",       "createRowValues",   "modEmbeddedParentheses", "getViews",
        "setLastExportDate",  "getLastExportDate", "delExportedRows",
    };
};

using ExportToJsonError = EngineError<ExportToJsonErrorTraits>;
