/*
 * Reads a bridge value's variant. The get accessors answer only for their exact alternative;
 * asInteger, asDouble and asFloat convert between the two number kinds with bounds checks that
 * keep each cast defined; find and findValue look up object members.
 */
#include "platform/values/BridgeValue.h"

#include <cmath>
#include <limits>

std::optional<bool> BridgeValue::getBool() const {
    if (auto* v = std::get_if<bool>(&storage_)) return *v;
    return std::nullopt;
}

std::optional<std::int64_t> BridgeValue::getInt() const {
    if (auto* v = std::get_if<std::int64_t>(&storage_)) return *v;
    return std::nullopt;
}

std::optional<double> BridgeValue::getDouble() const {
    if (auto* v = std::get_if<double>(&storage_)) return *v;
    return std::nullopt;
}

std::optional<std::int64_t> BridgeValue::asInteger() const {
    if (auto* v = std::get_if<std::int64_t>(&storage_)) return *v;
    if (auto* d = std::get_if<double>(&storage_)) {
        // 2^63 is exactly representable: [-2^63, 2^63) is the range that fits.
        constexpr double limit = 9223372036854775808.0;
        // 2.9 gives 2 and -2.9 gives -2; 9.3e18, infinities and NaN give nothing.
        if (std::isfinite(*d) && *d >= -limit && *d < limit) return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

std::optional<double> BridgeValue::asDouble() const {
    // Integers above 2^53 round to the nearest double, e.g. 2^53+1 gives 2^53.
    if (auto* v = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*v);
    if (auto* d = std::get_if<double>(&storage_)) return *d;
    return std::nullopt;
}

std::optional<float> BridgeValue::asFloat() const {
    auto number = asDouble();
    if (!number) return std::nullopt;
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // NaN stays NaN; 1e39 gives +infinity and -1e39 gives -infinity, while 3.4e38 still converts
    // to a finite float.
    if (std::isnan(*number)) return std::numeric_limits<float>::quiet_NaN();
    if (*number > std::numeric_limits<float>::max()) return infinity;
    if (*number < std::numeric_limits<float>::lowest()) return -infinity;
    return static_cast<float>(*number);
}

// A value that is not an object gives nullptr without a lookup.
const BridgeValue* BridgeValue::find(const std::string& key) const {
    if (auto* object = getObject()) return findValue(*object, key);
    return nullptr;
}

// The pointer points into the map, so it is valid only while that element exists.
const BridgeValue* findValue(const BridgeObject& object, const std::string& key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}
