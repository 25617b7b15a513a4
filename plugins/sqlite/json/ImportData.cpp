/*
 * Implements the import wrappers' reads. Each property getter looks in the raw dictionary first
 * and falls back to the decoded record's member, and list getters wrap decoded elements first and
 * raw dictionaries after them. Wrappers built here point into their owner's records instead of
 * copying them. A table's rows come from a single source, chosen in ImportTable::rows, and
 * ImportRows builds each row only when it is indexed. An ImportData built from a parsed
 * description keeps its packed rows by table index and passes each table its own.
 */
#include "plugins/sqlite/json/ImportData.h"
#include <type_traits>

namespace {

// A key that is present with a non-string value also falls back. For example, "column": 5 yields
// `fallback`. The fallback is computed by the caller before this function runs.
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

// One wrapper per dictionary of the raw list under `key`, each referring to
// it; a raw value that is not a list of dictionaries adds nothing.
template <class Wrapper, class Record>
void appendRawWrappers(std::vector<Wrapper>& out, const BridgeObject& dict, const std::string& key) {
    const BridgeValue* raw = findValue(dict, key);
    const BridgeArray* list = raw ? raw->getArray() : nullptr;
    if (!list) return;
    for (const auto& item : *list)
        if (!item.isObject()) return;
    // The first loop checks every element before any wrapper is added, so a single non-dictionary
    // element leaves the raw list out entirely.
    for (const auto& item : *list) out.emplace_back(static_cast<const Record*>(nullptr), item.getObject());
}

// One wrapper per decoded element, then the raw list's; each refers to its
// record in place.
template <class Wrapper, class Record>
std::vector<Wrapper> wrappers(const std::optional<std::vector<Record>>* decoded, const BridgeObject& dict,
                              const std::string& key) {
    std::vector<Wrapper> out;
    // Decoded and raw elements both contribute, so two decoded records and three raw dictionaries
    // give five wrappers, decoded ones first.
    if (decoded && *decoded) {
        out.reserve((*decoded)->size());
        for (const auto& record : **decoded) out.emplace_back(&record, nullptr);
    }
    appendRawWrappers<Wrapper, Record>(out, dict, key);
    return out;
}

template <class Record, class Member>
std::string decodedText(const Record* decoded, Member member) {
    if (decoded == nullptr) return "";
    const auto& field = decoded->*member;
    // The chosen branch depends on the member's type: a plain string is returned as it is, and an
    // optional string gives its value or "".
    if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::string>) return field;
    else return field.value_or("");
}

// The raw list of lists under "values", which replaces the decoded rows.
const BridgeArray* rawRows(const BridgeObject& dict) {
    // The raw rows are used only when every element is a list. One element that is not a list
    // makes the whole raw value ignored, and the other sources are used instead.
    const BridgeValue* raw = findValue(dict, "values");
    const BridgeArray* list = raw ? raw->getArray() : nullptr;
    if (!list) return nullptr;
    for (const auto& row : *list)
        if (!row.isArray()) return nullptr;
    return list;
}

}  // namespace

std::string ImportColumn::column() const {
    return rawText(part_.raw(), "column", decodedText(part_.decoded(), &JsonColumn::column));
}
std::string ImportColumn::value() const {
    return rawText(part_.raw(), "value", decodedText(part_.decoded(), &JsonColumn::value));
}
std::string ImportColumn::foreignkey() const {
    return rawText(part_.raw(), "foreignkey", decodedText(part_.decoded(), &JsonColumn::foreignkey));
}
std::string ImportColumn::constraint() const {
    return rawText(part_.raw(), "constraint", decodedText(part_.decoded(), &JsonColumn::constraint));
}

std::string ImportIndex::mode() const { return rawText(part_.raw(), "mode", decodedText(part_.decoded(), &JsonIndex::mode)); }
std::string ImportIndex::value() const {
    return rawText(part_.raw(), "value", decodedText(part_.decoded(), &JsonIndex::value));
}
std::string ImportIndex::name() const { return rawText(part_.raw(), "name", decodedText(part_.decoded(), &JsonIndex::name)); }

std::string ImportTrigger::name() const {
    return rawText(part_.raw(), "name", decodedText(part_.decoded(), &JsonTrigger::name));
}
std::string ImportTrigger::timeevent() const {
    return rawText(part_.raw(), "timeevent", decodedText(part_.decoded(), &JsonTrigger::timeevent));
}
std::string ImportTrigger::logic() const {
    return rawText(part_.raw(), "logic", decodedText(part_.decoded(), &JsonTrigger::logic));
}
std::string ImportTrigger::condition() const {
    return rawText(part_.raw(), "condition", decodedText(part_.decoded(), &JsonTrigger::condition));
}

std::string ImportView::name() const { return rawText(part_.raw(), "name", decodedText(part_.decoded(), &JsonView::name)); }
std::string ImportView::value() const { return rawText(part_.raw(), "value", decodedText(part_.decoded(), &JsonView::value)); }

std::string ImportTable::name() const { return rawText(part_.raw(), "name", decodedText(part_.decoded(), &JsonTable::name)); }

namespace {

template <class Record>
const std::optional<std::vector<Record>>* member(const JsonTable* table, std::optional<std::vector<Record>> JsonTable::*list) {
    // A wrapper with no decoded table yields null here, so `wrappers` builds from the raw list
    // alone.
    return table ? &(table->*list) : nullptr;
}

}  // namespace

std::vector<ImportColumn> ImportTable::schema() const {
    return wrappers<ImportColumn>(member(part_.decoded(), &JsonTable::schema), part_.raw(), "schema");
}
std::vector<ImportIndex> ImportTable::indexes() const {
    return wrappers<ImportIndex>(member(part_.decoded(), &JsonTable::indexes), part_.raw(), "indexes");
}
std::vector<ImportTrigger> ImportTable::triggers() const {
    return wrappers<ImportTrigger>(member(part_.decoded(), &JsonTable::triggers), part_.raw(), "triggers");
}

ImportRows ImportTable::rows() const {
    ImportRows rows;
    // The single assignment inside the condition both sets raw_ and tests it. Raw rows take
    // precedence over packed rows, which take precedence over decoded cells; with none of them the
    // result has size 0.
    if ((rows.raw_ = rawRows(part_.raw()))) return rows;
    if (packedRows_) rows.packed_ = packedRows_;
    else if (part_.decoded() && part_.decoded()->values) rows.decoded_ = &*part_.decoded()->values;
    return rows;
}

std::vector<ImportRow> ImportTable::values() const {
    const ImportRows source = rows();
    std::vector<ImportRow> out;
    out.reserve(source.size());
    // Every row is built here at once, unlike reading through rows() one index at a time.
    for (std::size_t i = 0; i < source.size(); ++i) out.push_back(source[i]);
    return out;
}

std::size_t ImportRows::size() const {
    if (raw_) return raw_->size();
    if (packed_) return packed_->size();
    return decoded_ ? decoded_->size() : 0;
}

ImportRow ImportRows::operator[](std::size_t index) const {
    // The index is not bounds-checked. getArray() is non-null here because rawRows accepts only
    // lists whose elements are all lists.
    if (raw_) return *(*raw_)[index].getArray();
    if (packed_) return packed_->row(index);
    ImportRow row;
    const auto& cells = (*decoded_)[index];
    row.reserve(cells.size());
    // Each decoded cell is converted with value() every time the row is asked for.
    for (const auto& cell : cells) row.push_back(cell.value());
    return row;
}

// jsonSQLite_ reads parsed_.tree, which works only because parsed_ is declared, and so
// initialised, before jsonSQLite_. jsonDict_ stays empty, so every property falls back to the
// decoded record.
ImportData::ImportData(ParsedDescription parsed)
    : parsed_(std::move(parsed)),
      jsonSQLite_{JsonDescription::readJsonSQLite(parsed_.tree, "", JsonDescription::RowReading::checkOnly)} {}

std::string ImportData::database() const {
    return rawText(jsonDict_, "database", decodedText(decoded(), &JsonSQLite::database));
}
std::string ImportData::mode() const { return rawText(jsonDict_, "mode", decodedText(decoded(), &JsonSQLite::mode)); }
bool ImportData::encrypted() const {
    // Without a decoded record, encrypted and overwrite default to false and version defaults to
    // 1. An overwrite that is absent from the decoded record also counts as false.
    return rawBool(jsonDict_, "encrypted", decoded() ? decoded()->encrypted : false);
}
bool ImportData::overwrite() const {
    return rawBool(jsonDict_, "overwrite", decoded() ? decoded()->overwrite.value_or(false) : false);
}
std::int64_t ImportData::version() const {
    return rawInt(jsonDict_, "version", decoded() ? decoded()->version : 1);
}
std::vector<ImportTable> ImportData::tables() const {
    std::vector<ImportTable> out;
    if (const JsonSQLite* description = decoded()) {
        out.reserve(description->tables.size());
        for (std::size_t i = 0; i < description->tables.size(); ++i) {
            // parsed_.rows is keyed by the table's position in the decoded list, so each table
            // gets its own packed rows or none.
            const auto packed = parsed_.rows.find(i);
            out.emplace_back(&description->tables[i], nullptr,
                             packed == parsed_.rows.end() ? nullptr : &packed->second);
        }
    }
    // Tables from the raw list carry no packed rows.
    appendRawWrappers<ImportTable, JsonTable>(out, jsonDict_, "tables");
    return out;
}
std::vector<ImportView> ImportData::views() const {
    // Views have no rows, so only the decoded list and the raw list are combined.
    return wrappers<ImportView>(decoded() ? &decoded()->views : nullptr, jsonDict_, "views");
}
