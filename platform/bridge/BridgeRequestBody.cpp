// The body encodings of BridgeRequest::setBody.
#include "platform/bridge/BridgeRequest.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/values/BridgeJson.h"

#include <algorithm>

namespace {

// The punctuation a form field keeps, and the space, which it writes as "+".
constexpr std::string_view formFieldKept = "*-._ ";

[[noreturn]] void unusable(const std::string& why) {
    throw BridgeRequestError(BridgeRequestError::Case::unusableBody, "Unable to encode the request body: " + why);
}

// The media type of a Content-Type value, in lower case, without parameters.
std::string mediaType(const std::string& contentType) {
    return Ascii::lowerCased(Ascii::trimmed(std::string_view(contentType).substr(0, contentType.find(';'))));
}

bool isJsonType(const std::string& type) { return type == "application/json" || type.ends_with("+json"); }

// A form field's name or value: spaces as "+", all else outside letters, digits and "*-._" escaped.
std::string formEscaped(const std::string& text) {
    std::string escaped = percentEncoded(text, formFieldKept);
    std::ranges::replace(escaped, ' ', '+');
    return escaped;
}

std::string formBody(const BridgeObject& fields) {
    std::string body;
    auto add = [&](const std::string& name, const BridgeValue& value) {
        auto text = scalarText(value);
        if (!text) unusable("a form field must be a text, a number or a boolean");
        if (!body.empty()) body += '&';
        body += formEscaped(name) + "=" + formEscaped(*text);
    };
    for (const auto& [name, value] : fields) {
        if (const auto* elements = value.getArray()) {
            for (const BridgeValue& element : *elements) add(name, element);
        } else {
            add(name, value);
        }
    }
    return body;
}

// The bytes of an array of byte values (integers 0 to 255); nothing for any other array.
std::optional<std::string> bytesOf(const BridgeArray& values) {
    std::string bytes;
    bytes.reserve(values.size());
    for (const BridgeValue& value : values) {
        auto byte = value.getInt();
        if (!byte || *byte < 0 || *byte > 255) return std::nullopt;
        bytes.push_back(static_cast<char>(*byte));
    }
    return bytes;
}

}  // namespace

void BridgeRequest::setBody(const BridgeValue& body, const std::optional<std::string>& contentType) {
    if (body.isNull()) return;
    if (contentType && !header("Content-Type")) setHeader("Content-Type", *contentType);
    const std::optional<std::string> declared = contentType ? contentType : header("Content-Type");
    const std::string type = declared ? mediaType(*declared) : "";

    if (isJsonType(type)) {
        body_ = toJson(body).dump();
    } else if (type == "application/x-www-form-urlencoded") {
        if (const auto* text = body.getString()) body_ = *text;
        else if (const auto* fields = body.getObject()) body_ = formBody(*fields);
        else unusable("a form body must be a text or an object");
    } else if (const auto* text = body.getString()) {
        body_ = *text;
    } else if (auto bytes = body.getArray() ? bytesOf(*body.getArray()) : std::nullopt) {
        body_ = std::move(*bytes);
    } else if (!declared) {
        body_ = toJson(body).dump();
        setHeader("Content-Type", "application/json");
    } else {
        unusable("the value does not suit the content type " + type);
    }
}
