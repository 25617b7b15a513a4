/*
 * Builds the JSON text of a media result in the layout MediaResult.h describes.
 */
#include "plugins/files/camera/capture/MediaResult.h"

#include <any>

#include <nlohmann/json.hpp>

#include "platform/bridge/BridgeConversions.h"

namespace {

std::string isoText(std::chrono::system_clock::time_point date) {
    auto value = toBridgeValue(std::any(date), true);
    // When the bridge conversion yields no text, creationDate is written as an empty text rather
    // than left out.
    return value && value->isString() ? *value->getString() : std::string();
}

}  // namespace

std::optional<std::string> MediaResult::jsonEncoded() const {
    // type and saved are always written; uri falls back to an empty text when there is no file.
    nlohmann::json json{{"type", type == CaptureMediaType::image ? "image" : "video"}, {"saved", saved}};
    json["uri"] = uri.value_or("");
    if (thumbnail) json["thumbnail"] = *thumbnail;
    if (metadata) {
        nlohmann::json meta{{"size", metadata->size},
                            {"format", metadata->format},
                            {"creationDate", isoText(metadata->creationDate)}};
        // resolution and duration appear only when set, so an image's metadata carries no
        // duration.
        if (metadata->resolution) meta["resolution"] = *metadata->resolution;
        if (metadata->duration) meta["duration"] = *metadata->duration;
        json["metadata"] = std::move(meta);
    }
    try {
        return json.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not UTF-8
    }
}
