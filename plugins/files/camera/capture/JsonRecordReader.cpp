/*
 * Implements the strict readers: each accessor treats a missing or null key as absent and throws
 * OptionsDecodingError, naming the key, for a value of the wrong kind.
 */
#include "plugins/files/camera/capture/JsonRecordReader.h"

#include <cmath>

// Parsing without exceptions yields a discarded value for malformed text, and that value is not an
// object, so bad JSON and non-object JSON fail alike.
JsonRecordReader::JsonRecordReader(const std::string& json) : object_(nlohmann::json::parse(json, nullptr, false)) {
    if (!object_.is_object()) throw OptionsDecodingError("The options are not a JSON object");
}

void JsonRecordReader::fail(const std::string& key, const std::string& why) {
    throw OptionsDecodingError("The option \"" + key + "\" " + why);
}

bool JsonRecordReader::has(const std::string& key) const {
    auto it = object_.find(key);
    return it != object_.end() && !it->is_null();
}

std::string JsonRecordReader::requiredText(const std::string& key) const {
    if (!has(key)) fail(key, "is missing");
    const auto& value = object_.at(key);
    if (!value.is_string()) fail(key, "is not a text");
    return value.get<std::string>();
}

bool JsonRecordReader::flag(const std::string& key, bool fallback) const {
    if (!has(key)) return fallback;
    const auto& value = object_.at(key);
    if (!value.is_boolean()) fail(key, "is not a boolean");
    return value.get<bool>();
}

std::optional<int> JsonRecordReader::wholeNumber(const std::string& key, int minimum, int maximum) const {
    if (!has(key)) return std::nullopt;
    const auto& value = object_.at(key);
    if (!value.is_number()) fail(key, "is not a number");
    const double number = value.get<double>();
    // A value such as 2.5 fails here, while 2.0 passes and becomes 2; the range check then
    // compares against the bounds as doubles, so 5 with bounds 1 to 4 fails as outside 1 to 4.
    if (std::trunc(number) != number) fail(key, "is not a whole number");
    if (number < minimum || number > maximum)
        fail(key, "is outside " + std::to_string(minimum) + " to " + std::to_string(maximum));
    return static_cast<int>(number);
}
