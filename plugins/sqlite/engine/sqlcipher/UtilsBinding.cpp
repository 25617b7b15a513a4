/*
 * Turns bridge values into SQLite parameter bindings. Null, numbers, text and booleans bind
 * directly; arrays and index-keyed dictionaries bind as blobs only when every element is a whole
 * number 0 to 255. tryBind is the one dispatch: it reports whether the value's kind could be bound
 * and hands back the engine's result code separately. bindValue throws on a value that cannot be
 * bound, bindEach binds by position from 1 and stops at the first failure, and bindValues turns
 * that failure into message text.
 */
#include "plugins/sqlite/engine/sqlcipher/UtilsBinding.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"

namespace UtilsBinding {
namespace {

// A whole number 0 to 255 (an integer, or a floating number without fraction).
std::optional<std::uint8_t> byteOf(const BridgeValue& value) {
    // A value that reads as an integer is judged only as one: out of range it gives no byte and is
    // not tried again as a floating number.
    if (auto integer = value.getInt()) {
        if (*integer >= 0 && *integer <= 255) return static_cast<std::uint8_t>(*integer);
        return std::nullopt;
    }
    if (auto number = value.getDouble()) {
        // The trunc test refuses fractions: 3.0 gives byte 3, 3.5 gives none; NaN fails the range
        // tests.
        if (*number >= 0 && *number <= 255 && std::trunc(*number) == *number) return static_cast<std::uint8_t>(*number);
    }
    return std::nullopt;
}

// Index keys, which are all of equal form, in numeric order: a shorter one is smaller.
std::vector<const std::string*> keysInNumericOrder(const BridgeObject& dictionary) {
    std::vector<const std::string*> keys;
    keys.reserve(dictionary.size());
    for (const auto& entry : dictionary) keys.push_back(&entry.first);
    // Length first, then text, is numeric order only because index keys have no leading zeros: "9"
    // sorts before "10", which plain string order would reverse.
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) {
        return a->size() != b->size() ? a->size() < b->size() : *a < *b;
    });
    return keys;
}

int bindBytes(sqlite3_stmt* statement, int index, const std::vector<std::uint8_t>& bytes) {
    // A zero-length blob needs a data pointer: a null one would bind NULL.
    static constexpr std::uint8_t kNoByte = 0;
    return sqlite3_bind_blob64(statement, index, bytes.empty() ? &kNoByte : bytes.data(), bytes.size(),
                               SQLITE_TRANSIENT);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> byteArrayToBytes(const BridgeArray& array) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(array.size());
    for (const BridgeValue& element : array) {
        auto byte = byteOf(element);
        if (!byte) return std::nullopt;
        bytes.push_back(*byte);
    }
    return bytes;
}

bool isIndexKey(std::string_view key) {
    // "0" alone is a key but "01" is not, so each number has one spelling and the length-first
    // sort stays numeric.
    if (key.empty() || (key.size() > 1 && key.front() == '0')) return false;
    return std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool hasIndexKeys(const BridgeObject& dictionary) {
    // An empty dictionary passes, and binds as a zero-length blob.
    return std::all_of(dictionary.begin(), dictionary.end(), [](const auto& entry) { return isIndexKey(entry.first); });
}

std::optional<std::vector<std::uint8_t>> byteDictionaryToBytes(const BridgeObject& dictionary) {
    if (!hasIndexKeys(dictionary)) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(dictionary.size());
    // Keys need not be contiguous: {"0":1,"5":2} gives the two bytes 1, 2 in key order, not six
    // bytes.
    for (const std::string* key : keysInNumericOrder(dictionary)) {
        auto byte = byteOf(dictionary.at(*key));
        if (!byte) return std::nullopt;
        bytes.push_back(*byte);
    }
    return bytes;
}

// Returns false only for an array or dictionary that is not bytes, or an unknown kind; resultCode
// is then left as the caller set it.
bool tryBind(sqlite3_stmt* statement, const BridgeValue& value, int index, int& resultCode) {
    switch (value.kind()) {
    case BridgeValue::Kind::null:
        resultCode = sqlite3_bind_null(statement, index);
        return true;
    case BridgeValue::Kind::floating:
        resultCode = sqlite3_bind_double(statement, index, *value.getDouble());
        return true;
    case BridgeValue::Kind::integer:
        resultCode = sqlite3_bind_int64(statement, index, *value.getInt());
        return true;
    case BridgeValue::Kind::text: {
        const std::string& text = *value.getString();
        // SQLITE_TRANSIENT makes SQLite copy the text, so the bridge string need not outlive the
        // statement.
        resultCode = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        return true;
    }
    case BridgeValue::Kind::boolean:
        resultCode = sqlite3_bind_int(statement, index, *value.getBool() ? 1 : 0);
        return true;
    case BridgeValue::Kind::array:
        if (auto bytes = byteArrayToBytes(*value.getArray())) {
            resultCode = bindBytes(statement, index, *bytes);
            return true;
        }
        return false;
    case BridgeValue::Kind::object:
        if (auto bytes = byteDictionaryToBytes(*value.getObject())) {
            resultCode = bindBytes(statement, index, *bytes);
            return true;
        }
        return false;
    }
    return false;
}

void bindValue(sqlite3_stmt* statement, const BridgeValue& value, int index) {
    int ignored = SQLITE_OK;
    if (!tryBind(statement, value, index, ignored)) {
        throw UtilsSQLCipherError(UtilsSQLCipherError::Case::bindFailed);
    }
}

std::optional<BindFailure> bindEach(sqlite3_stmt* statement, const BridgeArray& values, BindResults results) {
    int index = 1;
    for (const BridgeValue& value : values) {
        int resultCode = SQLITE_OK;
        // The index is 1-based like SQL parameter numbers; the value pointer points into values
        // and is valid only while that array lives.
        if (!tryBind(statement, value, index, resultCode)) return BindFailure{index, &value};
        // Only in checked mode does an engine failure, such as SQLITE_RANGE for an index past the
        // last parameter, stop the loop.
        if (results == BindResults::checked && resultCode != SQLITE_OK) return BindFailure{index, &value, resultCode};
        ++index;
    }
    return std::nullopt;
}

std::string describeBindFailure(const BridgeValue& value, int index) {
    const std::string what = value.isArray() ? "an array that is not a byte array (whole numbers 0 to 255)"
                             : value.isObject()
                                 ? "a dictionary that is not a byte dictionary (keys 0, 1, 2 ... written in digits, "
                                   "values whole numbers 0 to 255)"
                                 : "a value of an unsupported kind";
    return "bindFailed: value " + std::to_string(index) + " is " + what;
}

std::string bindValues(sqlite3_stmt* statement, const BridgeArray& values) {
    // Without a statement an empty list still succeeds, since there is nothing to bind; a
    // non-empty one fails with no further detail.
    if (statement == nullptr && !values.empty()) return "Error: bindValues bind failed ";
    const auto failure = bindEach(statement, values);
    if (!failure) return {};
    return "Error: bindValues bind failed " + describeBindFailure(*failure->value, failure->index);
}

}  // namespace UtilsBinding
