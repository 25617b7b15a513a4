#pragma once
// The JSON description of a whole database and its strict reading: a missing
// required key, a null where a value is required, or a member of another JSON
// kind fails the whole read with the key and its path named.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/values/BridgeValue.h"

// One cell of a row. At most one of the four members is present; a cell with
// none is a null unless it held a value of a kind no column can store, which
// `unsupported` keeps so that the import can refuse it by name.
struct UncertainValue {
    std::optional<std::string> tValue;
    std::optional<std::int64_t> uValue;
    std::optional<double> vValue;
    std::optional<std::vector<std::uint8_t>> wValue;
    std::optional<BridgeValue> unsupported;

    // The cell as a value to bind: the first present member, byte arrays as
    // arrays of numbers, null when none is present (an unsupported cell gives
    // the value as it was read).
    BridgeValue value() const;

    bool operator==(const UncertainValue&) const = default;
};

struct JsonColumn {
    std::optional<std::string> column;
    std::string value;
    std::optional<std::string> foreignkey;
    std::optional<std::string> constraint;
    bool operator==(const JsonColumn&) const = default;
};

struct JsonIndex {
    std::string name;
    std::string value;
    std::optional<std::string> mode;
    bool operator==(const JsonIndex&) const = default;
};

struct JsonTrigger {
    std::string name;
    std::string timeevent;
    std::optional<std::string> condition;
    std::string logic;
    bool operator==(const JsonTrigger&) const = default;
};

struct JsonView {
    std::string name;
    std::string value;
    bool operator==(const JsonView&) const = default;
};

struct JsonTable {
    std::string name;
    std::optional<std::vector<JsonColumn>> schema;
    std::optional<std::vector<JsonIndex>> indexes;
    std::optional<std::vector<JsonTrigger>> triggers;
    std::optional<std::vector<std::vector<UncertainValue>>> values;
    bool operator==(const JsonTable&) const = default;
};

struct JsonSQLite {
    std::string database;
    std::int64_t version = 0;
    std::optional<bool> overwrite;
    bool encrypted = false;
    std::string mode;
    std::vector<JsonTable> tables;
    std::optional<std::vector<JsonView>> views;
    bool operator==(const JsonSQLite&) const = default;
};

// The envelope of an encrypted description.
struct EncryptJson {
    std::string expData;
    bool operator==(const EncryptJson&) const = default;
};

// A failed read. what() is the printed form that callers append to their
// messages, e.g.
//   keyNotFound(key "tables" at [0]: No value associated with key "tables".)
class JsonDecodingError : public std::runtime_error {
public:
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };

    JsonDecodingError(Kind kind, std::string codingPath, std::string key, std::string debugDescription);

    Kind kind() const { return kind_; }
    // Where the failure sits, as "[0].tables[1].schema[0]"; empty at the top.
    const std::string& codingPath() const { return codingPath_; }
    // The offending key; empty for a failure that is not about one key.
    const std::string& key() const { return key_; }
    const std::string& debugDescription() const { return debugDescription_; }

private:
    Kind kind_;
    std::string codingPath_;
    std::string key_;
    std::string debugDescription_;
};

namespace JsonDescription {

// Deeper nesting than any description needs is refused before it can exhaust
// the stack of a recursive reader.
inline constexpr int maxNestingDepth = 64;

// Parses JSON text with the nesting limit; fails with dataCorrupted.
nlohmann::json parseJsonText(std::string_view text);
// The nesting limit alone (a linear scan): fails as parseJsonText does.
void checkNesting(std::string_view text);
// The failure for text the JSON parser refuses, naming where and why
// (`fault`, in jsonParseFault's form) and quoting none of the text.
JsonDecodingError notValidJson(const std::string& fault);

// How a description is read: whole, or with each table's "values" only
// checked to be an array of arrays and left in the parsed tree (the member
// stays absent).
enum class RowReading { decode, checkOnly };

// Readers of one record from a JSON value; `path` names the value in errors.
UncertainValue readUncertainValue(const nlohmann::json& json);
// The value a cell binds as: readUncertainValue(json).value().
BridgeValue cellValue(const nlohmann::json& json);
JsonColumn readJsonColumn(const nlohmann::json& json, const std::string& path);
JsonIndex readJsonIndex(const nlohmann::json& json, const std::string& path);
JsonTrigger readJsonTrigger(const nlohmann::json& json, const std::string& path);
JsonView readJsonView(const nlohmann::json& json, const std::string& path);
JsonTable readJsonTable(const nlohmann::json& json, const std::string& path, RowReading rows = RowReading::decode);
JsonSQLite readJsonSQLite(const nlohmann::json& json, const std::string& path, RowReading rows = RowReading::decode);
EncryptJson readEncryptJson(const nlohmann::json& json, const std::string& path);

// The text enclosed in "[" and "]" and read as an array of records. A text of
// blanks gives an empty array; callers must not take a first element then.
std::vector<JsonSQLite> readJsonSQLiteArray(std::string_view text);
std::vector<EncryptJson> readEncryptJsonArray(std::string_view text);

// Whether the import must take the text for an encrypted description.
bool looksEncrypted(std::string_view text);

}  // namespace JsonDescription
