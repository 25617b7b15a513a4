#include "plugins/sqlite/json/ImportData.h"
#include <type_traits>

namespace {

std::string rawText(const BridgeObject& dict, const std::string& key, std::string fallback) {
    if (const BridgeValue* value = findValue(dict, key))
        if (const std::string* text = value->getString()) return *text;
    return fallback;
}

bool rawBool(const BridgeObject& dict, const std::string& key, bool fallback) {
    if (const BridgeValue* value = findValue(dict, key))
        if (auto flag = value->getBool()) return *flag;
    return fallback;
}

std::int64_t rawInt(const BridgeObject& dict, const std::string& key, std::int64_t fallback) {
    if (const BridgeValue* value = findValue(dict, key))
        if (auto integer = value->getInt()) return *integer;
    return fallback;
}

// One wrapper per decoded element, then one per dictionary of the raw list
// under `key`; a raw value that is not a list of dictionaries adds nothing.
template <class Wrapper, class Record>
std::vector<Wrapper> wrappers(const std::optional<std::vector<Record>>& decoded, const BridgeObject& dict,
                              const std::string& key) {
    std::vector<Wrapper> out;
    if (decoded)
        for (const auto& record : *decoded) out.emplace_back(std::vector<Record>{record}, BridgeObject{});
    const BridgeValue* raw = findValue(dict, key);
    const BridgeArray* list = raw ? raw->getArray() : nullptr;
    if (!list) return out;
    for (const auto& item : *list)
        if (!item.isObject()) return out;
    for (const auto& item : *list) out.emplace_back(std::vector<Record>{}, *item.getObject());
    return out;
}

template <class Record, class Member>
std::string decodedText(const std::vector<Record>& decoded, Member member) {
    if (decoded.empty()) return "";
    const auto& field = decoded.front().*member;
    if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::string>) return field;
    else return field.value_or("");
}

}  // namespace

std::string ImportColumn::column() const {
    return rawText(columnDict, "column", decodedText(jsonColumn, &JsonColumn::column));
}
std::string ImportColumn::value() const {
    return rawText(columnDict, "value", decodedText(jsonColumn, &JsonColumn::value));
}
std::string ImportColumn::foreignkey() const {
    return rawText(columnDict, "foreignkey", decodedText(jsonColumn, &JsonColumn::foreignkey));
}
std::string ImportColumn::constraint() const {
    return rawText(columnDict, "constraint", decodedText(jsonColumn, &JsonColumn::constraint));
}

std::string ImportIndex::mode() const { return rawText(indexDict, "mode", decodedText(jsonIndex, &JsonIndex::mode)); }
std::string ImportIndex::value() const {
    return rawText(indexDict, "value", decodedText(jsonIndex, &JsonIndex::value));
}
std::string ImportIndex::name() const { return rawText(indexDict, "name", decodedText(jsonIndex, &JsonIndex::name)); }

std::string ImportTrigger::name() const {
    return rawText(triggerDict, "name", decodedText(jsonTrigger, &JsonTrigger::name));
}
std::string ImportTrigger::timeevent() const {
    return rawText(triggerDict, "timeevent", decodedText(jsonTrigger, &JsonTrigger::timeevent));
}
std::string ImportTrigger::logic() const {
    return rawText(triggerDict, "logic", decodedText(jsonTrigger, &JsonTrigger::logic));
}
std::string ImportTrigger::condition() const {
    return rawText(triggerDict, "condition", decodedText(jsonTrigger, &JsonTrigger::condition));
}

std::string ImportView::name() const { return rawText(viewDict, "name", decodedText(jsonView, &JsonView::name)); }
std::string ImportView::value() const { return rawText(viewDict, "value", decodedText(jsonView, &JsonView::value)); }

std::string ImportTable::name() const { return rawText(tableDict, "name", decodedText(jsonTable, &JsonTable::name)); }

std::vector<ImportColumn> ImportTable::schema() const {
    return wrappers<ImportColumn>(jsonTable.empty() ? std::nullopt : jsonTable.front().schema, tableDict, "schema");
}
std::vector<ImportIndex> ImportTable::indexes() const {
    return wrappers<ImportIndex>(jsonTable.empty() ? std::nullopt : jsonTable.front().indexes, tableDict, "indexes");
}
std::vector<ImportTrigger> ImportTable::triggers() const {
    return wrappers<ImportTrigger>(jsonTable.empty() ? std::nullopt : jsonTable.front().triggers, tableDict,
                                   "triggers");
}

std::vector<ImportRow> ImportTable::values() const {
    // A raw list of lists replaces the decoded rows entirely.
    if (const BridgeValue* raw = findValue(tableDict, "values")) {
        if (const BridgeArray* list = raw->getArray()) {
            bool allRows = true;
            for (const auto& row : *list) allRows = allRows && row.isArray();
            if (allRows) {
                std::vector<ImportRow> rows;
                rows.reserve(list->size());
                for (const auto& row : *list) rows.push_back(*row.getArray());
                return rows;
            }
        }
    }
    std::vector<ImportRow> rows;
    if (jsonTable.empty() || !jsonTable.front().values) return rows;
    rows.reserve(jsonTable.front().values->size());
    for (const auto& cells : *jsonTable.front().values) {
        ImportRow row;
        row.reserve(cells.size());
        for (const auto& cell : cells) row.push_back(cell.value());
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string ImportData::database() const {
    return rawText(jsonDict, "database", decodedText(jsonSQLite, &JsonSQLite::database));
}
std::string ImportData::mode() const { return rawText(jsonDict, "mode", decodedText(jsonSQLite, &JsonSQLite::mode)); }
bool ImportData::encrypted() const {
    return rawBool(jsonDict, "encrypted", jsonSQLite.empty() ? false : jsonSQLite.front().encrypted);
}
bool ImportData::overwrite() const {
    return rawBool(jsonDict, "overwrite", jsonSQLite.empty() ? false : jsonSQLite.front().overwrite.value_or(false));
}
std::int64_t ImportData::version() const {
    return rawInt(jsonDict, "version", jsonSQLite.empty() ? 1 : jsonSQLite.front().version);
}
std::vector<ImportTable> ImportData::tables() const {
    std::optional<std::vector<JsonTable>> decoded;
    if (!jsonSQLite.empty()) decoded = jsonSQLite.front().tables;
    return wrappers<ImportTable>(decoded, jsonDict, "tables");
}
std::vector<ImportView> ImportData::views() const {
    return wrappers<ImportView>(jsonSQLite.empty() ? std::nullopt : jsonSQLite.front().views, jsonDict, "views");
}
