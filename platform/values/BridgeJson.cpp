/*
 * Converts between bridge values and nlohmann::json trees, one recursive call per nesting level in
 * both directions, so text from outside is checked for depth before it gets here.
 */
#include "platform/values/BridgeJson.h"

nlohmann::json toJson(const BridgeValue& value) {
    switch (value.kind()) {
    case BridgeValue::Kind::null: return nullptr;
    case BridgeValue::Kind::boolean: return *value.getBool();
    case BridgeValue::Kind::integer: return *value.getInt();
    case BridgeValue::Kind::floating: return *value.getDouble();
    case BridgeValue::Kind::text: return *value.getString();
    case BridgeValue::Kind::array: {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& item : *value.getArray()) out.push_back(toJson(item));
        return out;
    }
    case BridgeValue::Kind::object: {
        nlohmann::json out = nlohmann::json::object();
        // Members come in the bridge map's key order; each key appears once, so no assignment
        // overwrites another.
        for (const auto& [key, item] : *value.getObject()) out[key] = toJson(item);
        return out;
    }
    }
    // Not reached for any of the seven kinds; null if the switch falls through.
    return nullptr;
}

BridgeValue fromJson(const nlohmann::json& json) {
    switch (json.type()) {
    case nlohmann::json::value_t::boolean: return json.get<bool>();
    case nlohmann::json::value_t::number_integer: return json.get<std::int64_t>();
    // An unsigned number above INT64_MAX, e.g. 18446744073709551615, becomes the nearest double
    // (about 1.8e19); a smaller one, such as 5, stays an integer.
    case nlohmann::json::value_t::number_unsigned: {
        auto u = json.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return static_cast<double>(u);
        return static_cast<std::int64_t>(u);
    }
    case nlohmann::json::value_t::number_float: return json.get<double>();
    case nlohmann::json::value_t::string: return json.get<std::string>();
    case nlohmann::json::value_t::array: {
        BridgeArray out;
        out.reserve(json.size());
        for (const auto& item : json) out.push_back(fromJson(item));
        return out;
    }
    case nlohmann::json::value_t::object: {
        BridgeObject out;
        // emplace keeps the first value if a key repeats.
        for (auto it = json.begin(); it != json.end(); ++it) out.emplace(it.key(), fromJson(it.value()));
        return out;
    }
    // Null, discarded and binary values all become null.
    default: return nullptr;
    }
}
