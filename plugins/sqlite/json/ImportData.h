#pragma once
// Read-only views of a description for the import. Each wrapper holds the
// decoded record (zero or one) and a raw dictionary (filled for a decrypted
// description); every property is recomputed on each read: a value of the
// right type in the raw dictionary wins over the decoded member, which wins
// over the default.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/bridge/BridgeValue.h"
#include "plugins/sqlite/json/JsonSQLite.h"

using ImportRow = BridgeArray;

class ImportColumn {
public:
    ImportColumn(std::vector<JsonColumn> jsonColumn, BridgeObject columnDict)
        : jsonColumn(std::move(jsonColumn)), columnDict(std::move(columnDict)) {}

    std::string column() const;
    std::string value() const;
    std::string foreignkey() const;
    std::string constraint() const;

    const std::vector<JsonColumn> jsonColumn;
    const BridgeObject columnDict;
};

class ImportIndex {
public:
    ImportIndex(std::vector<JsonIndex> jsonIndex, BridgeObject indexDict)
        : jsonIndex(std::move(jsonIndex)), indexDict(std::move(indexDict)) {}

    std::string mode() const;
    std::string value() const;
    std::string name() const;

    const std::vector<JsonIndex> jsonIndex;
    const BridgeObject indexDict;
};

class ImportTrigger {
public:
    ImportTrigger(std::vector<JsonTrigger> jsonTrigger, BridgeObject triggerDict)
        : jsonTrigger(std::move(jsonTrigger)), triggerDict(std::move(triggerDict)) {}

    std::string name() const;
    std::string timeevent() const;
    std::string logic() const;
    std::string condition() const;

    const std::vector<JsonTrigger> jsonTrigger;
    const BridgeObject triggerDict;
};

class ImportView {
public:
    ImportView(std::vector<JsonView> jsonView, BridgeObject viewDict)
        : jsonView(std::move(jsonView)), viewDict(std::move(viewDict)) {}

    std::string name() const;
    std::string value() const;

    const std::vector<JsonView> jsonView;
    const BridgeObject viewDict;
};

class ImportTable {
public:
    ImportTable(std::vector<JsonTable> jsonTable, BridgeObject tableDict)
        : jsonTable(std::move(jsonTable)), tableDict(std::move(tableDict)) {}

    std::string name() const;
    std::vector<ImportColumn> schema() const;
    std::vector<ImportIndex> indexes() const;
    std::vector<ImportTrigger> triggers() const;
    // Rows of cells in column order: texts, integers, floating numbers, byte
    // arrays (arrays of numbers), nulls; raw rows keep the values as read.
    std::vector<ImportRow> values() const;

    const std::vector<JsonTable> jsonTable;
    const BridgeObject tableDict;
};

class ImportData {
public:
    ImportData(std::vector<JsonSQLite> jsonSQLite, BridgeObject jsonDict)
        : jsonSQLite(std::move(jsonSQLite)), jsonDict(std::move(jsonDict)) {}

    std::string database() const;
    std::string mode() const;
    bool encrypted() const;
    bool overwrite() const;
    std::int64_t version() const;
    std::vector<ImportTable> tables() const;
    std::vector<ImportView> views() const;

    const std::vector<JsonSQLite> jsonSQLite;
    const BridgeObject jsonDict;
};
