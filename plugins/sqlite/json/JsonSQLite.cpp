/*
 * Reads the JSON description of a database into JsonSQLite or EncryptJson records, failing with a
 * JsonDecodingError that names the kind, key and path. readJsonSQLiteArray and
 * readEncryptJsonArray wrap the text in brackets and pass it to parseJsonText, which runs the
 * nesting check before the recursive parser. Each record is then read through ObjectReader, which
 * turns a missing key, a null or a member of the wrong JSON kind into an error with a path such as
 * "[0].tables[1].name". Row cells go through readUncertainValue, where exactInteger decides
 * between an integer and a floating number.
 */
#include "plugins/sqlite/json/JsonSQLite.h"

#include <cmath>
#include <limits>

#include "platform/values/BridgeJson.h"
#include "platform/values/JsonNesting.h"
#include "platform/values/JsonParseFault.h"

using nlohmann::json;

namespace {

// Reached only for a value outside the four enumerators; such a value prints as dataCorrupted.
const char* kindName(JsonDecodingError::Kind kind) {
    switch (kind) {
    case JsonDecodingError::Kind::keyNotFound: return "keyNotFound";
    case JsonDecodingError::Kind::valueNotFound: return "valueNotFound";
    case JsonDecodingError::Kind::typeMismatch: return "typeMismatch";
    case JsonDecodingError::Kind::dataCorrupted: return "dataCorrupted";
    }
    return "dataCorrupted";
}

// Example: keyNotFound, path "[0]", key "tables" gives keyNotFound(key "tables" at [0]: No
// value…). With no key and no path there is no ": ", as in dataCorrupted(The given data…).
std::string printedForm(JsonDecodingError::Kind kind, const std::string& path, const std::string& key,
                        const std::string& description) {
    std::string text = kindName(kind);
    text += "(";
    if (!key.empty()) text += "key \"" + key + "\" ";
    if (!path.empty()) text += "at " + path;
    if (!key.empty() || !path.empty()) text += ": ";
    text += description + ")";
    return text;
}

// Used in mismatch messages; the three number kinds read alike, and any other nlohmann type
// (binary, discarded) is "an unsupported value".
std::string describeKind(const json& value) {
    switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "a number";
    default: return "an unsupported value";
    }
}

// "[0].tables[1]" and "name" give "[0].tables[1].name"; at the top, where the path is empty, the
// key stands alone.
std::string joinPath(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "." + key;
}

// An empty path and 0 give "[0]", the path of each top-level record.
std::string indexPath(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

// The exact 64-bit integer a JSON number stands for, if there is one.
std::optional<std::int64_t> exactInteger(const json& value) {
    // Unsigned values fit only up to INT64_MAX, so 18446744073709551615 gives nothing.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
        return std::nullopt;
    }
    // A float qualifies when it is finite and whole and lies in [-2^63, 2^63): 3.0 gives 3, while
    // 3.5 and 1e19 give nothing. The upper bound is exclusive because 2^63 itself does not fit in
    // int64.
    if (value.is_number_float()) {
        double d = value.get<double>();
        constexpr double limit = 9223372036854775808.0;  // 2^63
        if (std::isfinite(d) && d == std::trunc(d) && d >= -limit && d < limit) return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// Every element must be a number that is exactly an integer from 0 to 255: [1, 2.0, 255] gives
// three bytes, [256] or ["a"] gives nothing, and [] gives an empty byte vector.
std::optional<std::vector<std::uint8_t>> byteArray(const json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (const auto& item : value) {
        auto integer = exactInteger(item);
        if (!item.is_number() || !integer || *integer < 0 || *integer > 255) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(*integer));
    }
    return bytes;
}

// Reads the members of one JSON object, naming the key and path on failure.
class ObjectReader {
public:
    // The reader keeps a reference, so the json must outlive it. A non-object fails at the
    // reader's own path with an empty key.
    ObjectReader(const json& value, std::string path) : value_(value), path_(std::move(path)) {
        if (!value_.is_object())
            throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch, path_, "",
                                    "Expected to decode a dictionary but found " + describeKind(value_) + " instead.");
    }

    std::string requiredString(const std::string& key) const { return asString(required(key, "String"), key); }
    std::int64_t requiredInt64(const std::string& key) const { return asInt64(required(key, "Int64"), key); }
    bool requiredBool(const std::string& key) const { return asBool(required(key, "Bool"), key); }

    std::optional<std::string> optionalString(const std::string& key) const {
        const json* member = optional(key);
        if (!member) return std::nullopt;
        return asString(*member, key);
    }
    std::optional<bool> optionalBool(const std::string& key) const {
        const json* member = optional(key);
        if (!member) return std::nullopt;
        return asBool(*member, key);
    }

    template <class Item, class ReadItem>
    std::vector<Item> requiredArray(const std::string& key, ReadItem readItem) const {
        return asArray<Item>(required(key, "Array"), key, readItem);
    }
    template <class Item, class ReadItem>
    std::optional<std::vector<Item>> optionalArray(const std::string& key, ReadItem readItem) const {
        const json* member = optional(key);
        if (!member) return std::nullopt;
        return asArray<Item>(*member, key, readItem);
    }

private:
    // A missing key fails at the object's path, while a null fails at the member's path
    // (path.key), so the two errors point at different places.
    const json& required(const std::string& key, const std::string& expected) const {
        auto it = value_.find(key);
        if (it == value_.end())
            throw JsonDecodingError(JsonDecodingError::Kind::keyNotFound, path_, key,
                                    "No value associated with key \"" + key + "\".");
        if (it->is_null())
            throw JsonDecodingError(JsonDecodingError::Kind::valueNotFound, joinPath(path_, key), key,
                                    "Expected " + expected + " value but found null instead.");
        return *it;
    }

    // An absent member and a null member are treated alike, so an optional key set to null reads
    // as missing.
    const json* optional(const std::string& key) const {
        auto it = value_.find(key);
        if (it == value_.end() || it->is_null()) return nullptr;
        return &*it;
    }

    [[noreturn]] void mismatch(const json& member, const std::string& key, const std::string& expected) const {
        throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch, joinPath(path_, key), key,
                                "Expected to decode " + expected + " but found " + describeKind(member) + " instead.");
    }

    std::string asString(const json& member, const std::string& key) const {
        if (!member.is_string()) mismatch(member, key, "String");
        return member.get<std::string>();
    }
    bool asBool(const json& member, const std::string& key) const {
        if (!member.is_boolean()) mismatch(member, key, "Bool");
        return member.get<bool>();
    }
    // A non-number fails as typeMismatch. A number with no exact int64 form (1.5, 2^64) fails as
    // dataCorrupted, quoting the number's dump.
    std::int64_t asInt64(const json& member, const std::string& key) const {
        if (!member.is_number()) mismatch(member, key, "Int64");
        auto integer = exactInteger(member);
        if (!integer)
            throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, joinPath(path_, key), key,
                                    "Parsed JSON number <" + member.dump() + "> does not fit in Int64.");
        return *integer;
    }

    // Each item is read with its own index path: item 1 of "[0].tables" is "[0].tables[1]". The
    // first failing item ends the whole read.
    template <class Item, class ReadItem>
    std::vector<Item> asArray(const json& member, const std::string& key, ReadItem readItem) const {
        if (!member.is_array()) mismatch(member, key, "Array");
        std::vector<Item> items;
        items.reserve(member.size());
        std::string arrayPath = joinPath(path_, key);
        for (std::size_t i = 0; i < member.size(); ++i) items.push_back(readItem(member[i], indexPath(arrayPath, i)));
        return items;
    }

    const json& value_;
    std::string path_;
};

// A non-array row fails at the row's path with an empty key.
void checkRowKind(const json& row, const std::string& path) {
    if (!row.is_array())
        throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch, path, "",
                                "Expected to decode Array but found " + describeKind(row) + " instead.");
}

// Cells themselves never fail; any JSON value becomes some UncertainValue.
std::vector<UncertainValue> readRow(const json& row, const std::string& path) {
    checkRowKind(row, path);
    std::vector<UncertainValue> cells;
    cells.reserve(row.size());
    for (const auto& cell : row) cells.push_back(JsonDescription::readUncertainValue(cell));
    return cells;
}

// Enclosing the text lets a comma-separated run of records, or a single record, parse as one
// array: "{…}" gives one record at "[0]". Text that is itself an array becomes one non-object
// element and fails typeMismatch at "[0]".
template <class Record, class ReadRecord>
std::vector<Record> readEnclosedArray(std::string_view text, ReadRecord readRecord) {
    std::string enclosed;
    enclosed.reserve(text.size() + 2);
    enclosed += "[";
    enclosed += text;
    enclosed += "]";
    // The added bracket counts as one level in the nesting check.
    json parsed = JsonDescription::parseJsonText(enclosed);
    std::vector<Record> records;
    records.reserve(parsed.size());
    for (std::size_t i = 0; i < parsed.size(); ++i) records.push_back(readRecord(parsed[i], indexPath("", i)));
    return records;
}

// Reads text without building anything and keeps the fault of a syntax
// error met before `limit` (a byte offset); stops there.
struct SyntaxCheck : nlohmann::json_sax<json> {
    // Every value callback returns true, so the pass runs on until the first error or the end of
    // the text.
    SyntaxCheck(std::string_view text, std::size_t limit) : text(text), limit(limit) {}
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    // Returning false stops the pass. A fault is kept only at or before the limit, so an error
    // past the deep container leaves the depth failure to be reported.
    bool parse_error(std::size_t position, const std::string& lastRead,
                     const nlohmann::detail::exception& error) override {
        if (position <= limit) fault = jsonParseFault(text, position, lastRead, error);
        return false;
    }
    std::string_view text;
    std::size_t limit;
    std::optional<std::string> fault;
};

}  // namespace

JsonDecodingError JsonDescription::notValidJson(const std::string& fault) {
    return JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, "", "",
                             "The given data was not valid JSON. Parse error at " + fault);
}

JsonDecodingError::JsonDecodingError(Kind kind, std::string codingPath, std::string key, std::string debugDescription)
    : std::runtime_error(printedForm(kind, codingPath, key, debugDescription)),
      kind_(kind),
      codingPath_(std::move(codingPath)),
      key_(std::move(key)),
      debugDescription_(std::move(debugDescription)) {}

// Members are tried in the order text, integer, floating number, bytes, unsupported;
// readUncertainValue sets at most one, so the order matters only for cells built otherwise.
BridgeValue UncertainValue::value() const {
    if (tValue) return *tValue;
    if (uValue) return *uValue;
    if (vValue) return *vValue;
    if (wValue) {
        BridgeArray bytes;
        bytes.reserve(wValue->size());
        for (auto byte : *wValue) bytes.emplace_back(byte);
        return bytes;
    }
    if (unsupported) return *unsupported;
    return nullptr;
}

namespace JsonDescription {

// npos means no container nests deeper than maxNestingDepth.
void checkNesting(std::string_view text) {
    // A scan keeps the check linear where the parser's callback form is not.
    const std::size_t tooDeep = jsonTooDeepContainerAt(text, maxNestingDepth);
    if (tooDeep == text.npos) return;
    // A syntax error is what a reader meets first when it comes before the
    // deep container, so it is the one reported then.
    SyntaxCheck syntax(text, tooDeep);
    // The handler builds nothing, so this pass does not grow with depth.
    json::sax_parse(text.begin(), text.end(), &syntax);
    if (syntax.fault) throw notValidJson(*syntax.fault);
    throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, "", "",
                            "The given data nests deeper than " + std::to_string(maxNestingDepth) + " levels.");
}

// Depth is checked first so that the recursive parser never sees too-deep text.
json parseJsonText(std::string_view text) {
    checkNesting(text);
    try {
        return parseJson(text);
    } catch (const JsonParseError& error) {
        throw notValidJson(error.what());
    }
}

// Strings and booleans are tested before numbers. An array that is not all bytes, or an object, is
// kept as unsupported; a null leaves every member empty.
UncertainValue readUncertainValue(const json& value) {
    UncertainValue cell;
    if (value.is_string()) {
        cell.tValue = value.get<std::string>();
    } else if (value.is_boolean()) {
        // Booleans go to integer columns as 1 and 0.
        cell.uValue = value.get<bool>() ? 1 : 0;
    } else if (value.is_number()) {
        // A whole float binds as an integer: 2.0 becomes uValue 2, while 2.5 stays vValue.
        if (auto integer = exactInteger(value)) cell.uValue = *integer;
        else cell.vValue = value.get<double>();
    } else if (auto bytes = byteArray(value)) {
        cell.wValue = std::move(*bytes);
    } else if (!value.is_null()) {
        cell.unsupported = fromJson(value);
    }
    return cell;
}

BridgeValue cellValue(const json& value) { return readUncertainValue(value).value(); }

// Members are read in this order, so a wrong-kind "column" is reported before a missing "value".
JsonColumn readJsonColumn(const json& value, const std::string& path) {
    ObjectReader reader(value, path);
    JsonColumn column;
    column.column = reader.optionalString("column");
    column.value = reader.requiredString("value");
    column.foreignkey = reader.optionalString("foreignkey");
    column.constraint = reader.optionalString("constraint");
    return column;
}

JsonIndex readJsonIndex(const json& value, const std::string& path) {
    ObjectReader reader(value, path);
    JsonIndex index;
    index.name = reader.requiredString("name");
    index.value = reader.requiredString("value");
    index.mode = reader.optionalString("mode");
    return index;
}

JsonTrigger readJsonTrigger(const json& value, const std::string& path) {
    ObjectReader reader(value, path);
    JsonTrigger trigger;
    trigger.name = reader.requiredString("name");
    trigger.timeevent = reader.requiredString("timeevent");
    trigger.condition = reader.optionalString("condition");
    trigger.logic = reader.requiredString("logic");
    return trigger;
}

JsonView readJsonView(const json& value, const std::string& path) {
    ObjectReader reader(value, path);
    JsonView view;
    view.name = reader.requiredString("name");
    view.value = reader.requiredString("value");
    return view;
}

// Only "name" is required; the other members may be absent or null.
JsonTable readJsonTable(const json& value, const std::string& path, RowReading rows) {
    ObjectReader reader(value, path);
    JsonTable table;
    table.name = reader.requiredString("name");
    table.schema = reader.optionalArray<JsonColumn>("schema", readJsonColumn);
    table.indexes = reader.optionalArray<JsonIndex>("indexes", readJsonIndex);
    table.triggers = reader.optionalArray<JsonTrigger>("triggers", readJsonTrigger);
    // With checkOnly, "values" is still checked item by item, but table.values stays absent.
    if (rows == RowReading::decode) {
        table.values = reader.optionalArray<std::vector<UncertainValue>>("values", readRow);
    } else {
        // Each row is checked where it stands; nothing is kept.
        reader.optionalArray<bool>("values", [](const json& row, const std::string& rowPath) {
            checkRowKind(row, rowPath);
            return true;
        });
    }
    return table;
}

// Required members are read first to last, so with several faults the one for "database" is
// reported first.
JsonSQLite readJsonSQLite(const json& value, const std::string& path, RowReading rows) {
    ObjectReader reader(value, path);
    JsonSQLite description;
    description.database = reader.requiredString("database");
    // Any number exactly equal to an integer is accepted, so 1.0 reads as version 1.
    description.version = reader.requiredInt64("version");
    description.overwrite = reader.optionalBool("overwrite");
    description.encrypted = reader.requiredBool("encrypted");
    description.mode = reader.requiredString("mode");
    // A lambda is needed because readJsonTable takes a third argument that readItem does not pass;
    // it carries the row mode into each table.
    description.tables = reader.requiredArray<JsonTable>(
        "tables", [rows](const json& table, const std::string& tablePath) { return readJsonTable(table, tablePath, rows); });
    description.views = reader.optionalArray<JsonView>("views", readJsonView);
    return description;
}

EncryptJson readEncryptJson(const json& value, const std::string& path) {
    ObjectReader reader(value, path);
    return EncryptJson{reader.requiredString("expData")};
}

// The lambda adapts readJsonSQLite's three parameters to the two that readEnclosedArray passes, so
// rows are decoded in full.
std::vector<JsonSQLite> readJsonSQLiteArray(std::string_view text) {
    return readEnclosedArray<JsonSQLite>(
        text, [](const json& description, const std::string& path) { return readJsonSQLite(description, path); });
}

std::vector<EncryptJson> readEncryptJsonArray(std::string_view text) {
    return readEnclosedArray<EncryptJson>(text, readEncryptJson);
}

// A plain substring search of the whole text: "expData" anywhere, even inside a string value,
// makes the text count as encrypted.
bool looksEncrypted(std::string_view text) { return text.find("expData") != std::string_view::npos; }

}  // namespace JsonDescription
