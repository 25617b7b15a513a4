#include "platform/bridge/BridgeConversions.h"

#include <openssl/evp.h>

#include <chrono>
#include <ctime>

#include "platform/foundation/Url.h"

namespace {

std::string isoDate(std::chrono::system_clock::time_point time) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &tm);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03dZ", buffer, static_cast<int>(ms % 1000));
    return out;
}

}  // namespace

std::optional<BridgeValue> toBridgeValue(const std::any& value, bool datesAsText) {
    if (!value.has_value()) return BridgeValue();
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

std::string base64Encode(const std::vector<std::uint8_t>& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(const std::string& input, bool acceptLineBreaks) {
    std::string text;
    for (char c : input)
        if (!acceptLineBreaks || (c != '\n' && c != '\r')) text.push_back(c);
    if (text.size() % 4 != 0) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' ||
                  (c == '=' && i >= text.size() - 2);
        if (!ok) return std::nullopt;
    }
    // Padding ends the text: "=" may be followed only by "=".
    if (text.size() >= 2 && text[text.size() - 2] == '=' && text.back() != '=') return std::nullopt;
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

std::optional<std::vector<std::uint8_t>> dataFromBase64OrDataUrl(const std::string& text) {
    if (text.rfind("data:", 0) == 0) {
        auto comma = text.find(',');
        if (comma == std::string::npos) return std::nullopt;
        std::string header = text.substr(5, comma - 5);
        if (header.size() < 7 || header.compare(header.size() - 7, 7, ";base64") != 0) return std::nullopt;
        return base64Decode(text.substr(comma + 1));
    }
    return base64Decode(text);
}
