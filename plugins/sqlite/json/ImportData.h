#pragma once
// Read-only views of a description for the import. Each wrapper reads a
// decoded record (zero or one) and a raw dictionary (filled for a decrypted
// description); every property is recomputed on each read: a value of the
// right type in the raw dictionary wins over the decoded member, which wins
// over the default.
//
// The wrappers that ImportData hands out refer to its records in place (they
// must not outlive it); a wrapper built from values owns them. A parsed plain
// description keeps its rows packed, and each row is built only when the
// import asks for it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/values/BridgeValue.h"
#include "plugins/sqlite/json/DescriptionText.h"
#include "plugins/sqlite/json/JsonSQLite.h"

using ImportRow = BridgeArray;

// The decoded record (or none) and the raw dictionary a wrapper reads.
template <class Record>
class DescriptionPart {
public:
    DescriptionPart(std::vector<Record> decoded, BridgeObject raw)
        : owned_(std::make_shared<const Owned>(Owned{std::move(decoded), std::move(raw)})),
          decoded_(owned_->decoded.empty() ? nullptr : &owned_->decoded.front()),
          raw_(&owned_->raw) {}
    DescriptionPart(const Record* decoded, const BridgeObject* raw) : decoded_(decoded), raw_(raw ? raw : &none()) {}

    const Record* decoded() const { return decoded_; }
    const BridgeObject& raw() const { return *raw_; }

private:
    struct Owned {
        std::vector<Record> decoded;
        BridgeObject raw;
    };
    static const BridgeObject& none() {
        static const BridgeObject empty;
        return empty;
    }

    std::shared_ptr<const Owned> owned_;  // shared by copies; never changed
    const Record* decoded_;
    const BridgeObject* raw_;
};

class ImportColumn {
public:
    ImportColumn(std::vector<JsonColumn> jsonColumn, BridgeObject columnDict)
        : part_(std::move(jsonColumn), std::move(columnDict)) {}
    ImportColumn(const JsonColumn* jsonColumn, const BridgeObject* columnDict) : part_(jsonColumn, columnDict) {}

    std::string column() const;
    std::string value() const;
    std::string foreignkey() const;
    std::string constraint() const;

private:
    DescriptionPart<JsonColumn> part_;
};

class ImportIndex {
public:
    ImportIndex(std::vector<JsonIndex> jsonIndex, BridgeObject indexDict)
        : part_(std::move(jsonIndex), std::move(indexDict)) {}
    ImportIndex(const JsonIndex* jsonIndex, const BridgeObject* indexDict) : part_(jsonIndex, indexDict) {}

    std::string mode() const;
    std::string value() const;
    std::string name() const;

private:
    DescriptionPart<JsonIndex> part_;
};

class ImportTrigger {
public:
    ImportTrigger(std::vector<JsonTrigger> jsonTrigger, BridgeObject triggerDict)
        : part_(std::move(jsonTrigger), std::move(triggerDict)) {}
    ImportTrigger(const JsonTrigger* jsonTrigger, const BridgeObject* triggerDict) : part_(jsonTrigger, triggerDict) {}

    std::string name() const;
    std::string timeevent() const;
    std::string logic() const;
    std::string condition() const;

private:
    DescriptionPart<JsonTrigger> part_;
};

class ImportView {
public:
    ImportView(std::vector<JsonView> jsonView, BridgeObject viewDict) : part_(std::move(jsonView), std::move(viewDict)) {}
    ImportView(const JsonView* jsonView, const BridgeObject* viewDict) : part_(jsonView, viewDict) {}

    std::string name() const;
    std::string value() const;

private:
    DescriptionPart<JsonView> part_;
};

// A table's rows, each built when it is asked for: from the raw dictionary's
// list of lists, from the packed rows of a parsed text, or from the decoded
// cells.
class ImportRows {
public:
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    ImportRow operator[](std::size_t index) const;

private:
    friend class ImportTable;
    const BridgeArray* raw_ = nullptr;
    const PackedRows* packed_ = nullptr;
    const std::vector<std::vector<UncertainValue>>* decoded_ = nullptr;
};

class ImportTable {
public:
    ImportTable(std::vector<JsonTable> jsonTable, BridgeObject tableDict)
        : part_(std::move(jsonTable), std::move(tableDict)) {}
    // `packedRows`: the table's rows, when its decoded record was read without them.
    ImportTable(const JsonTable* jsonTable, const BridgeObject* tableDict, const PackedRows* packedRows = nullptr)
        : part_(jsonTable, tableDict), packedRows_(packedRows) {}

    std::string name() const;
    std::vector<ImportColumn> schema() const;
    std::vector<ImportIndex> indexes() const;
    std::vector<ImportTrigger> triggers() const;
    // Rows of cells in column order: texts, integers, floating numbers, byte
    // arrays (arrays of numbers), nulls; raw rows keep the values as read.
    ImportRows rows() const;
    std::vector<ImportRow> values() const;

private:
    DescriptionPart<JsonTable> part_;
    const PackedRows* packedRows_ = nullptr;
};

class ImportData {
public:
    ImportData(std::vector<JsonSQLite> jsonSQLite, BridgeObject jsonDict)
        : jsonSQLite_(std::move(jsonSQLite)), jsonDict_(std::move(jsonDict)) {}
    // A parsed plain description, read in place: its records are decoded in
    // one pass (failing as JsonDescription::readJsonSQLite does) and its rows
    // stay packed.
    explicit ImportData(ParsedDescription parsed);

    std::string database() const;
    std::string mode() const;
    bool encrypted() const;
    bool overwrite() const;
    std::int64_t version() const;
    std::vector<ImportTable> tables() const;
    std::vector<ImportView> views() const;

private:
    const JsonSQLite* decoded() const { return jsonSQLite_.empty() ? nullptr : &jsonSQLite_.front(); }

    ParsedDescription parsed_;  // empty unless built from a parsed description
    std::vector<JsonSQLite> jsonSQLite_;
    BridgeObject jsonDict_;
};
