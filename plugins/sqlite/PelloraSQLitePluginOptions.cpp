/*
 * Checks a method's required options in the order listed and reads its optional ones with shared
 * defaults. readRequired stops at the first option that fails and rejects the call once, with that
 * option's message. Otherwise RequiredValues holds the found values by list position, and its
 * accessors do not check the kind again.
 */
#include "plugins/sqlite/PelloraSQLitePluginOptions.h"

#include <algorithm>
#include <climits>

namespace plugin_options {
namespace {

// std::all_of is true for an empty array, so [] passes the texts and objects kinds.
bool allOf(const BridgeArray& items, bool (BridgeValue::*is)() const) {
    return std::all_of(items.begin(), items.end(), [&](const BridgeValue& item) { return (item.*is)(); });
}

bool present(const BridgeValue* value, OptionKind kind) {
    if (value == nullptr) return false;
    switch (kind) {
    case OptionKind::text: return value->isString();
    // A string that is present but empty, "", counts as missing here.
    case OptionKind::nonEmptyText: return value->isString() && !value->getString()->empty();
    case OptionKind::array: return value->isArray();
    case OptionKind::texts: return value->isArray() && allOf(*value->getArray(), &BridgeValue::isString);
    case OptionKind::objects: return value->isArray() && allOf(*value->getArray(), &BridgeValue::isObject);
    }
    return false;
}

}  // namespace

// Relies on every element being a string, which only the texts kind checked.
std::vector<std::string> RequiredValues::texts(std::size_t index) const {
    std::vector<std::string> out;
    for (const BridgeValue& item : array(index)) out.push_back(*item.getString());
    return out;
}

std::optional<RequiredValues> readRequired(const CallPtr& call, std::span<const RequiredOption> options) {
    std::vector<const BridgeValue*> values;
    values.reserve(options.size());
    for (const RequiredOption& option : options) {
        const BridgeValue* value = findValue(call->optionMap(), option.key);
        if (!present(value, option.kind)) {
            call->reject(option.missing);
            return std::nullopt;
        }
        values.push_back(value);
    }
    return RequiredValues(std::move(values));
}

int versionOption(const CallPtr& call) {
    // An absent option gives 1; 5000000000 clamps to INT_MAX, 2147483647.
    return static_cast<int>(std::clamp<std::int64_t>(call->intOption("version", 1), INT_MIN, INT_MAX));
}

std::vector<std::string> textElements(const CallPtr& call, const std::string& key) {
    std::vector<std::string> out;
    for (const auto& item : call->arrayOption(key, BridgeArray{})) {
        // ["a", 3, "b"] gives {"a", "b"}; an absent option gives an empty list.
        if (const std::string* text = item.getString()) out.push_back(*text);
    }
    return out;
}

}  // namespace plugin_options
