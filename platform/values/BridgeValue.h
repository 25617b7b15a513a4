#pragma once
// A value that crosses to the web application: null, bool, integer, floating
// number, text, array or string-keyed object. Byte arrays travel as arrays of
// numbers.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class BridgeValue;
using BridgeArray = std::vector<BridgeValue>;
using BridgeObject = std::map<std::string, BridgeValue>;

class BridgeValue {
public:
    enum class Kind { null, boolean, integer, floating, text, array, object };

    BridgeValue() = default;
    BridgeValue(std::nullptr_t) {}
    BridgeValue(bool value) : storage_(value) {}
    BridgeValue(int value) : storage_(static_cast<std::int64_t>(value)) {}
    BridgeValue(long value) : storage_(static_cast<std::int64_t>(value)) {}
    BridgeValue(long long value) : storage_(static_cast<std::int64_t>(value)) {}
    BridgeValue(unsigned value) : storage_(static_cast<std::int64_t>(value)) {}
    BridgeValue(double value) : storage_(value) {}
    BridgeValue(const char* value) : storage_(std::string(value)) {}
    BridgeValue(std::string value) : storage_(std::move(value)) {}
    BridgeValue(std::string_view value) : storage_(std::string(value)) {}
    BridgeValue(BridgeArray value) : storage_(std::move(value)) {}
    BridgeValue(BridgeObject value) : storage_(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }
    bool isBool() const { return kind() == Kind::boolean; }
    bool isInt() const { return kind() == Kind::integer; }
    bool isDouble() const { return kind() == Kind::floating; }
    bool isNumber() const { return isInt() || isDouble(); }
    bool isString() const { return kind() == Kind::text; }
    bool isArray() const { return kind() == Kind::array; }
    bool isObject() const { return kind() == Kind::object; }

    // Exact-kind accessors: nothing when the value is of another kind.
    std::optional<bool> getBool() const;
    std::optional<std::int64_t> getInt() const;
    std::optional<double> getDouble() const;
    const std::string* getString() const { return std::get_if<std::string>(&storage_); }
    const BridgeArray* getArray() const { return std::get_if<BridgeArray>(&storage_); }
    const BridgeObject* getObject() const { return std::get_if<BridgeObject>(&storage_); }
    std::string* getString() { return std::get_if<std::string>(&storage_); }
    BridgeArray* getArray() { return std::get_if<BridgeArray>(&storage_); }
    BridgeObject* getObject() { return std::get_if<BridgeObject>(&storage_); }

    // Number conversions shared by every option and setting reader:
    // - asInteger: an integer as it is; a finite floating number within the
    //   64-bit range truncated toward zero (as the platform's number bridge
    //   does); anything else (bool, text, NaN, out of range) gives nothing.
    // - asDouble: an integer or a floating number; anything else gives nothing.
    // - asFloat: what asDouble gives, as the nearest 32-bit float; a number
    //   beyond the float range gives the infinity of its sign (converting it
    //   would be undefined), so a reader that needs a finite float refuses it.
    std::optional<std::int64_t> asInteger() const;
    std::optional<double> asDouble() const;
    std::optional<float> asFloat() const;

    // Member of an object value; nullptr when absent or not an object.
    const BridgeValue* find(const std::string& key) const;

    bool operator==(const BridgeValue& other) const = default;

private:
    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, BridgeArray, BridgeObject> storage_{nullptr};
};

// The value under `key` when it exists and is of the asked kind.
const BridgeValue* findValue(const BridgeObject& object, const std::string& key);
