// The camera plugin's answers: processed photos as Base64, data URLs or
// temporary files, saving to the album, and the capture library's results.
#include <nlohmann/json.hpp>

#include "platform/bridge/BridgeConversions.h"
#include "platform/bridge/BridgeHost.h"
#include "platform/bridge/BridgeJson.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/MainQueue.h"
#include "platform/photos/SavedPhotosAlbum.h"
#include "plugins/files/camera/ImageSaver.h"
#include "plugins/files/camera/PLRCameraPlugin.h"
#include "plugins/files/camera/TemporaryPhotoFile.h"
#include "plugins/files/camera/imaging/ImageOperations.h"
#include "platform/photos/imageio/ImageProcessingError.h"
#include "platform/photos/imageio/ImageProperties.h"

namespace {

const std::string kJpegMessage = "Unable to convert image to jpeg";
const std::string kFileMessage = "Unable to get portable path to file";

BridgeObject photoDictionary(const PLRCameraPlugin::TemporaryFile& file, const BridgeObject& metadata) {
    return {{"path", file.fileUrl.absoluteString()},
            {"exif", exifDictionary(metadata)},
            {"webPath", file.webPath.absoluteString()},
            {"format", "jpeg"}};
}

BridgeObject inlinePhoto(CameraResultType type, const std::vector<std::uint8_t>& data, const BridgeObject& metadata,
                         bool saved) {
    const auto base64 = base64Encode(data);
    BridgeObject answer{{"exif", exifDictionary(metadata)}, {"format", "jpeg"}, {"saved", saved}};
    if (type == CameraResultType::dataURL) answer["dataUrl"] = "data:image/jpeg;base64," + base64;
    else answer["base64String"] = base64;
    return answer;
}

// The parsed JSON text; a discarded value when there is none or it does not parse.
nlohmann::json parsedJson(const std::optional<std::string>& text) {
    if (!text) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(*text, nullptr, false);
}

bool isListOfDictionaries(const BridgeValue& value) {
    const auto* list = value.getArray();
    if (!list) return false;
    for (const auto& element : *list)
        if (!element.isObject()) return false;
    return true;
}

}  // namespace

ProcessedImage PLRCameraPlugin::processImage(const PlatformImage& image, const std::optional<BridgeObject>& metadata) const {
    return ::processImage(image, metadata, settings());
}

void PLRCameraPlugin::saveOrReturnPhoto(const ProcessedImage& photo) {
    if (!settings().saveToGallery || photo.flags == PhotoFlags::gallery()) {
        returnProcessedImage(photo.image, photo.metadata, photo.flags, false);
        return;
    }
    // The album answers on the main queue, where the plugin is also destroyed.
    auto saver = std::make_shared<ImageSaver>(
        [self = weakSelf_.handle(), photo](const std::optional<PhotoAlbumError>& error) {
            if (auto* plugin = self.lock()) plugin->returnProcessedImage(photo.image, photo.metadata, photo.flags, !error);
        });
    // The album takes the processed pixels, not the metadata.
    writeImageToSavedPhotosAlbum(photo.image, std::move(saver));
}

void PLRCameraPlugin::returnProcessedImage(const PlatformImage& image, const BridgeObject& metadata, PhotoFlags,
                                           bool saved) {
    const auto state = flowState();
    auto data = jpegDataWithMetadata(image, metadata, state.settings.jpegQuality);
    if (!data) {
        rejectSavedCall(kJpegMessage);
        return;
    }
    if (state.settings.resultType != CameraResultType::uri && !state.multiple) {
        resolveSavedCall(inlinePhoto(state.settings.resultType, *data, metadata, saved));
        return;
    }
    auto file = writeTemporaryFile(*data);
    if (!file) {
        rejectSavedCall(kFileMessage);
        return;
    }
    auto photo = photoDictionary(*file, metadata);
    if (state.multiple) {
        resolveSavedCall({{"photos", BridgeArray{std::move(photo)}}});
    } else {
        photo["saved"] = saved;
        resolveSavedCall(std::move(photo));
    }
}

void PLRCameraPlugin::returnProcessedImages(const std::vector<ProcessedImage>& photos) {
    const double quality = settings().jpegQuality;
    BridgeArray answers;
    for (const auto& photo : photos) {
        auto data = jpegDataWithMetadata(photo.image, photo.metadata, quality);
        if (!data) {
            rejectSavedCall(kJpegMessage);
            return;
        }
        auto file = writeTemporaryFile(*data);
        if (!file) {
            rejectSavedCall(kFileMessage);
            return;
        }
        answers.emplace_back(photoDictionary(*file, photo.metadata));
    }
    resolveSavedCall({{"photos", std::move(answers)}});
}

std::optional<PLRCameraPlugin::TemporaryFile> PLRCameraPlugin::writeTemporaryFile(const std::vector<std::uint8_t>& data) {
    auto container = AppContainer::current();
    if (!container || !host()) return std::nullopt;
    auto path = writeNumberedPhoto(container->temporaryFolder(), data, [this] {
        std::lock_guard lock(state_);
        return ++imageCounter_;
    });
    if (!path) return std::nullopt;
    auto fileUrl = Url::fileUrl(path->string());
    auto webPath = host()->webPathForFile(fileUrl);
    if (!webPath) {
        std::error_code ignored;
        FileSystem::current()->remove(*path, ignored);
        return std::nullopt;
    }
    return TemporaryFile{fileUrl, *webPath};
}

void PLRCameraPlugin::returnMediaResult(const CaptureMediaResult& result) { answerMediaJson(result.jsonEncoded()); }

void PLRCameraPlugin::returnMediaResults(const std::vector<std::shared_ptr<const CaptureMediaResult>>& results) {
    auto list = nlohmann::json::array();
    for (const auto& result : results) {
        auto record = parsedJson(result ? result->jsonEncoded() : std::nullopt);
        if (record.is_discarded()) {
            answerMediaJson(std::nullopt);
            return;
        }
        list.push_back(std::move(record));
    }
    answerMediaJson(nlohmann::json{{"results", std::move(list)}}.dump());
}

void PLRCameraPlugin::answerMediaJson(const std::optional<std::string>& json) {
    auto parsed = parsedJson(json);
    if (parsed.is_discarded()) {
        rejectWithCameraError(mediaResultConversionError());
        return;
    }
    auto value = fromJson(parsed);
    BridgeObject answer;
    if (auto* object = value.getObject()) {
        answer = std::move(*object);
        if (answer.count("uri")) {
            answer = convertMediaResult(std::move(answer));
        } else if (auto it = answer.find("results"); it != answer.end() && isListOfDictionaries(it->second)) {
            for (auto& element : *it->second.getArray()) element = convertMediaResult(std::move(*element.getObject()));
        }
    }
    MainQueue::shared().async([self = weakSelf_.handle(), answer = std::move(answer)]() mutable {
        if (auto* plugin = self.lock()) plugin->resolveSavedCall(std::move(answer));
    });
}

BridgeObject PLRCameraPlugin::convertMediaResult(BridgeObject result) const {
    const auto* uri = findValue(result, "uri");
    if (uri && uri->getString() && !uri->getString()->empty()) {
        const std::string text = *uri->getString();
        if (auto webPath = webPathForUri(text)) result["webPath"] = *webPath;
        else result.erase("webPath");
        if (auto it = result.find("metadata"); it != result.end() && it->second.isObject()) {
            auto& metadata = *it->second.getObject();
            if (auto exif = fileExif(text)) metadata["exif"] = std::move(*exif);
            else metadata.erase("exif");
        }
        return result;
    }
    if (const auto* thumbnail = findValue(result, "thumbnail"); thumbnail && thumbnail->isString())
        return {{"outputImage", *thumbnail}};
    return result;
}

std::optional<std::string> PLRCameraPlugin::webPathForUri(const std::string& uri) const {
    auto url = uri.empty() ? std::nullopt : Url::parse(uri);
    if (!url || !host()) return std::nullopt;
    auto webPath = host()->webPathForFile(*url);
    if (!webPath) return std::nullopt;
    return webPath->absoluteString();
}

std::optional<BridgeObject> PLRCameraPlugin::fileExif(const std::string& uri) const {
    auto url = uri.empty() ? std::nullopt : Url::parse(uri);
    // Only files of the app's own device are read, as for every path the web application names.
    auto file = url ? deviceFileOfUrl(*url) : std::nullopt;
    if (!file) return std::nullopt;
    try {
        return exifOfFileProperties(readImagePropertiesOfFile(*file));
    } catch (const ImageProcessingError&) {
        return std::nullopt;
    }
}
