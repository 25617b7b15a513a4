/*
 * Turns loosely typed platform values held in std::any into bridge values by testing each
 * supported concrete type in turn. Dictionaries and arrays recurse through the same function. Any
 * element without a bridge form fails the whole conversion instead of being dropped.
 */
#include "platform/bridge/BridgeConversions.h"

#include <chrono>
#include <ctime>

#include "platform/foundation/Url.h"

namespace {

std::string isoDate(std::chrono::system_clock::time_point time) {
    // The milliseconds are split into whole seconds for strftime plus a remainder for the
    // fraction. For example, 1500 ms gives one second and the suffix ".500Z".
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    // The broken-down time is in UTC, so the trailing Z holds whatever the local time zone is.
    gmtime_r(&seconds, &tm);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &tm);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03dZ", buffer, static_cast<int>(ms % 1000));
    return out;
}

}  // namespace

std::optional<BridgeValue> toBridgeValue(const std::any& value, bool datesAsText) {
    // An empty any becomes null, the same as a stored nullptr.
    if (!value.has_value()) return BridgeValue();
    // any_cast matches only the exact stored type, so each supported type needs its own test. A
    // stored unsigned int, for example, matches none and yields nothing.
    if (auto* v = std::any_cast<BridgeValue>(&value)) return *v;
    if (auto* v = std::any_cast<std::string>(&value)) return BridgeValue(*v);
    if (auto* v = std::any_cast<const char*>(&value)) return BridgeValue(*v);
    if (auto* v = std::any_cast<bool>(&value)) return BridgeValue(*v);
    if (auto* v = std::any_cast<int>(&value)) return BridgeValue(*v);
    if (auto* v = std::any_cast<std::int64_t>(&value)) return BridgeValue(static_cast<long long>(*v));
    if (auto* v = std::any_cast<double>(&value)) return BridgeValue(*v);
    if (auto* v = std::any_cast<float>(&value)) return BridgeValue(static_cast<double>(*v));
    if (std::any_cast<std::nullptr_t>(&value)) return BridgeValue();
    if (auto* v = std::any_cast<Url>(&value)) return BridgeValue(v->absoluteString());
    if (auto* v = std::any_cast<std::chrono::system_clock::time_point>(&value)) {
        if (datesAsText) return BridgeValue(isoDate(*v));
        return BridgeValue(static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(v->time_since_epoch()).count()));
    }
    // Each byte becomes a number from 0 to 255.
    if (auto* v = std::any_cast<std::vector<std::uint8_t>>(&value)) {
        BridgeArray bytes;
        for (auto b : *v) bytes.emplace_back(static_cast<int>(b));
        return BridgeValue(std::move(bytes));
    }
    if (auto* v = std::any_cast<PlatformDictionary>(&value)) {
        if (auto object = toBridgeObject(*v, datesAsText)) return BridgeValue(std::move(*object));
        return std::nullopt;
    }
    if (auto* v = std::any_cast<std::vector<std::any>>(&value)) {
        BridgeArray out;
        for (const auto& item : *v) {
            auto converted = toBridgeValue(item, datesAsText);
            // One element without a bridge form fails the whole array, as a value does in
            // toBridgeObject.
            if (!converted) return std::nullopt;
            out.push_back(std::move(*converted));
        }
        return BridgeValue(std::move(out));
    }
    return std::nullopt;
}

std::optional<BridgeObject> toBridgeObject(const PlatformDictionary& dictionary, bool datesAsText) {
    BridgeObject out;
    for (const auto& [key, value] : dictionary) {
        auto converted = toBridgeValue(value, datesAsText);
        if (!converted) return std::nullopt;
        out.emplace(key, std::move(*converted));
    }
    return out;
}
