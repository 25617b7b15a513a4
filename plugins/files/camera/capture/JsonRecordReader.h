#pragma once
// Reads one JSON object's fields strictly (see CaptureOptions.h), throwing
// OptionsDecodingError with the key that failed. Used by every option record
// decoded from the web application's options.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "plugins/files/camera/capture/CaptureOptions.h"

class JsonRecordReader {
public:
    // Throws when the text is not a JSON object.
    explicit JsonRecordReader(const std::string& json);

    // Present and not null.
    bool has(const std::string& key) const;
    std::string requiredText(const std::string& key) const;
    bool flag(const std::string& key, bool fallback) const;
    // A whole number within [minimum, maximum].
    std::optional<int> wholeNumber(const std::string& key, int minimum, int maximum) const;

    // One of the texts of `cases`.
    template <class Enumeration, std::size_t N>
    Enumeration choice(const std::string& key, const std::array<std::pair<std::string_view, Enumeration>, N>& cases,
                       Enumeration fallback) const {
        if (!has(key)) return fallback;
        const auto& value = object_.at(key);
        if (value.is_string())
            for (const auto& [text, which] : cases)
                if (value.get_ref<const std::string&>() == text) return which;
        fail(key, "is not one of its values");
    }

private:
    [[noreturn]] static void fail(const std::string& key, const std::string& why);

    nlohmann::json object_;
};
