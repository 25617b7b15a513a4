#pragma once
// Reading a plugin method's options (private to the plugin's method files).
//
// Required options are checked in the order given, before the manager is
// called; the first one that is missing rejects the call with its message.
// Optional options come through the call's typed readers, with the defaults
// every method shares.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/bridge/BridgeCall.h"

namespace plugin_options {

enum class OptionKind {
    text,          // a text
    nonEmptyText,  // a text, the empty text counting as missing
    texts,         // an array of texts only
    array,         // an array
    objects,       // an array of objects only
};

struct RequiredOption {
    const char* key;
    OptionKind kind;
    // The rejection when it is missing, as the web application reads it.
    const char* missing;
};

inline RequiredOption text(const char* key, const char* missing) { return {key, OptionKind::text, missing}; }
inline RequiredOption nonEmptyText(const char* key, const char* missing) {
    return {key, OptionKind::nonEmptyText, missing};
}
inline RequiredOption texts(const char* key, const char* missing) { return {key, OptionKind::texts, missing}; }
inline RequiredOption array(const char* key, const char* missing) { return {key, OptionKind::array, missing}; }
inline RequiredOption objects(const char* key, const char* missing) { return {key, OptionKind::objects, missing}; }
// The option "database", required by most methods.
inline RequiredOption database(const char* missing) { return text("database", missing); }

// The required options found, in the order they were asked for.
class RequiredValues {
public:
    explicit RequiredValues(std::vector<const BridgeValue*> values) : values_(std::move(values)) {}

    const std::string& text(std::size_t index) const { return *values_.at(index)->getString(); }
    const BridgeArray& array(std::size_t index) const { return *values_.at(index)->getArray(); }
    std::vector<std::string> texts(std::size_t index) const;

private:
    std::vector<const BridgeValue*> values_;
};

// The required options, or nothing once the call was rejected with the
// message of the first one missing.
std::optional<RequiredValues> readRequired(const CallPtr& call, std::span<const RequiredOption> options);

// "version" (1 by default), kept within the int range.
int versionOption(const CallPtr& call);

// The text elements of the array option, in order; other elements are dropped.
std::vector<std::string> textElements(const CallPtr& call, const std::string& key);

}  // namespace plugin_options
