#pragma once
// Binding of the web application's values to statement parameters.
//
// A value binds as the first kind it can be read as: null; floating number;
// integer; text (with its byte length, so an embedded NUL survives); boolean
// (1 or 0); byte array (an array of whole numbers 0 to 255) as a blob; byte
// dictionary (byte positions mapped to whole numbers 0 to 255, taken in the
// numeric order of their keys) as a blob. Anything else, an object with other
// keys ({"lat": 46} is no blob) among it, fails with bindFailed.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/values/BridgeValue.h"

namespace UtilsBinding {

// Fails with UtilsSQLCipherError case bindFailed (no message). The result code
// of the engine's bind call is not examined: a value beyond the statement's
// last parameter is dropped.
void bindValue(sqlite3_stmt* statement, const BridgeValue& value, int index);

// Binds one value; false when it is of no kind that binds. `resultCode` gets
// the engine's answer to the bind call.
bool tryBind(sqlite3_stmt* statement, const BridgeValue& value, int index, int& resultCode);

// The first value of a list that was not bound.
struct BindFailure {
    int index;                   // its parameter
    const BridgeValue* value;
    int resultCode = SQLITE_OK;  // the engine's refusal; SQLITE_OK when the value's kind does not bind
};

// Whether a bind call the engine refuses stops the list.
enum class BindResults { ignored, checked };

// The one bind loop: the values to parameters 1, 2, 3 ..., stopping at the
// first one that is not bound.
std::optional<BindFailure> bindEach(sqlite3_stmt* statement, const BridgeArray& values,
                                    BindResults results = BindResults::ignored);

// Binds the values to parameters 1, 2, 3 ...; the empty text when every value
// was bound, else "Error: bindValues bind failed " and a description.
std::string bindValues(sqlite3_stmt* statement, const BridgeArray& values);

// Why a value cannot be bound: the words that follow "bind failed " in the
// statement layer's messages.
std::string describeBindFailure(const BridgeValue& value, int index);

// A byte position as a byte dictionary writes it: a whole number in decimal
// digits, without sign or leading zero ("0", "7", "10"; not "07", "-1",
// "1.0" or "lat").
bool isIndexKey(std::string_view key);
// Whether every key of the dictionary is one (the empty dictionary's are).
bool hasIndexKeys(const BridgeObject& dictionary);

// The bytes of a byte array or byte dictionary; nothing when a value is not
// a whole number 0 to 255, or a dictionary's key is no byte position. A
// dictionary's bytes follow its keys in numeric order ("2" before "10"); the
// statement layer and the manager's conversion of run's values both read it
// so.
std::optional<std::vector<std::uint8_t>> byteArrayToBytes(const BridgeArray& array);
std::optional<std::vector<std::uint8_t>> byteDictionaryToBytes(const BridgeObject& dictionary);

}  // namespace UtilsBinding
