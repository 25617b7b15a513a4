#include "plugins/sqlite/engine/sqlcipher/UtilsBinding.h"

#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"

namespace UtilsBinding {
namespace {

// A whole number 0 to 255 (an integer, or a floating number without fraction).
std::optional<std::uint8_t> byteOf(const BridgeValue& value) {
    if (auto integer = value.getInt()) {
        if (*integer >= 0 && *integer <= 255) return static_cast<std::uint8_t>(*integer);
        return std::nullopt;
    }
    if (auto number = value.getDouble()) {
        if (*number >= 0 && *number <= 255 && std::trunc(*number) == *number) return static_cast<std::uint8_t>(*number);
    }
    return std::nullopt;
}

// Keys in the platform's localized standard order: a numeric-aware comparison
// ("2" before "10") that ignores letter case, with keys equal under it (they
// differ in case only) ordered by their bytes.
std::vector<const std::string*> keysInStandardOrder(const BridgeObject& dictionary) {
    std::vector<const std::string*> keys;
    keys.reserve(dictionary.size());
    for (const auto& entry : dictionary) keys.push_back(&entry.first);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !collator) return keys;  // byte-wise order of the map
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    collator->setStrength(icu::Collator::SECONDARY);
    if (U_FAILURE(status)) return keys;
    std::sort(keys.begin(), keys.end(), [&](const std::string* a, const std::string* b) {
        UErrorCode compareStatus = U_ZERO_ERROR;
        const auto order = collator->compareUTF8(*a, *b, compareStatus);
        if (U_FAILURE(compareStatus) || order == UCOL_EQUAL) return *a < *b;
        return order == UCOL_LESS;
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

std::optional<std::vector<std::uint8_t>> byteDictionaryToBytes(const BridgeObject& dictionary) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(dictionary.size());
    for (const std::string* key : keysInStandardOrder(dictionary)) {
        auto byte = byteOf(dictionary.at(*key));
        if (!byte) return std::nullopt;
        bytes.push_back(*byte);
    }
    return bytes;
}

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
        if (!tryBind(statement, value, index, resultCode)) return BindFailure{index, &value};
        if (results == BindResults::checked && resultCode != SQLITE_OK) return BindFailure{index, &value, resultCode};
        ++index;
    }
    return std::nullopt;
}

std::string describeBindFailure(const BridgeValue& value, int index) {
    const std::string what = value.isArray() ? "an array that is not a byte array (whole numbers 0 to 255)"
                             : value.isObject()
                                 ? "a dictionary that is not a byte dictionary (whole numbers 0 to 255)"
                                 : "a value of an unsupported kind";
    return "bindFailed: value " + std::to_string(index) + " is " + what;
}

std::string bindValues(sqlite3_stmt* statement, const BridgeArray& values) {
    if (statement == nullptr && !values.empty()) return "Error: bindValues bind failed ";
    const auto failure = bindEach(statement, values);
    if (!failure) return {};
    return "Error: bindValues bind failed " + describeBindFailure(*failure->value, failure->index);
}

}  // namespace UtilsBinding
