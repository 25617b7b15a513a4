// The camera plugin's answers: processed photos as Base64, data URLs or
// temporary files, saving to the album, and the capture library's results.
#include <nlohmann/json.hpp>

#include "platform/foundation/Base64.h"
#include "platform/bridge/BridgeHost.h"
#include "platform/values/BridgeJson.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/MainQueue.h"
#include "platform/photos/SavedPhotosAlbum.h"
#include "plugins/files/camera/capture/ImageSaver.h"
#include "plugins/files/camera/PLRCameraPlugin.h"
#include "plugins/files/camera/TemporaryPhotoFile.h"
#include "plugins/files/camera/imaging/ImageOperations.h"
#include "platform/photos/imageio/ImageProcessingError.h"
#include "platform/photos/imageio/ImageProperties.h"

namespace {

// Fixed reject messages shared by the single-photo and multi-photo answers.
const std::string kJpegMessage = "Unable to convert image to jpeg";
const std::string kFileMessage = "Unable to get portable path to file";

BridgeObject photoDictionary(const PLRCameraPlugin::TemporaryFile& file, const BridgeObject& metadata) {
    // Has no "saved" key; returnProcessedImage adds one only to a single uri answer.
    return {{"path", file.fileUrl.absoluteString()},
            {"exif", exifDictionary(metadata)},
            {"webPath", file.webPath.absoluteString()},
            {"format", "jpeg"}};
}

BridgeObject inlinePhoto(CameraResultType type, const std::vector<std::uint8_t>& data, const BridgeObject& metadata,
                         bool saved) {
    const auto base64 = base64Encode(data);
    BridgeObject answer{{"exif", exifDictionary(metadata)}, {"format", "jpeg"}, {"saved", saved}};
    // dataURL gets the "data:image/jpeg;base64," prefix under "dataUrl"; any other result type
    // reaching here gets the bare Base64 under "base64String".
    if (type == CameraResultType::dataURL) answer["dataUrl"] = "data:image/jpeg;base64," + base64;
    else answer["base64String"] = base64;
    return answer;
}

// The parsed JSON text; a discarded value when there is none or it does not parse.
nlohmann::json parsedJson(const std::optional<std::string>& text) {
    if (!text) return nlohmann::json(nlohmann::json::value_t::discarded);
    // Parses with exceptions turned off, so malformed text yields a discarded value instead of
    // throwing.
    return nlohmann::json::parse(*text, nullptr, false);
}

bool isListOfDictionaries(const BridgeValue& value) {
    const auto* list = value.getArray();
    // A non-array is refused; an empty array passes, since no element fails the check.
    if (!list) return false;
    for (const auto& element : *list)
        if (!element.isObject()) return false;
    return true;
}

}  // namespace

ProcessedImage PLRCameraPlugin::processImage(const FlowPtr& flow, const PlatformImage& image,
                                             const std::optional<BridgeObject>& metadata) {
    return ::processImage(image, metadata, flow->settings);
}

void PLRCameraPlugin::saveOrReturnPhoto(const FlowPtr& flow, const ProcessedImage& photo) {
    // Saving is skipped when the settings do not ask for it or the flags are exactly gallery.
    // Edited plus gallery (value 3) does not equal gallery (2), so such a photo is still saved.
    if (!flow->settings.saveToGallery || photo.flags == PhotoFlags::gallery()) {
        returnProcessedImage(flow, photo.image, photo.metadata, photo.flags, false);
        return;
    }
    // The album answers on the main queue, where the plugin is also destroyed.
    auto saver = std::make_shared<ImageSaver>(
        [self = weakSelf_.handle(), flow, photo](const std::optional<PhotoAlbumError>& error) {
            // If the plugin is gone when the album answers, the flow gets no answer; saved is true
            // only when no error came back.
            if (auto* plugin = self.lock())
                plugin->returnProcessedImage(flow, photo.image, photo.metadata, photo.flags, !error);
        });
    // The album takes the processed pixels, not the metadata.
    writeImageToSavedPhotosAlbum(photo.image, std::move(saver));
}

void PLRCameraPlugin::returnProcessedImage(const FlowPtr& flow, const PlatformImage& image, const BridgeObject& metadata,
                                           PhotoFlags, bool saved) {
    const auto& settings = flow->settings;
    // Encodes the JPEG once, with the metadata and the settings' quality; a failure rejects before
    // any file is written.
    auto data = jpegDataWithMetadata(image, metadata, settings.jpegQuality);
    if (!data) return flow->reject(kJpegMessage);
    // Inline Base64 or a data URL is used only for a single, non-uri answer; a multiple flow
    // always gets a temporary file, whatever the result type.
    if (settings.resultType != CameraResultType::uri && !flow->multiple)
        return flow->resolve(inlinePhoto(settings.resultType, *data, metadata, saved));
    auto file = writeTemporaryFile(*data);
    if (!file) return flow->reject(kFileMessage);
    auto photo = photoDictionary(*file, metadata);
    // A multiple flow gets a one-item "photos" list without "saved".
    if (flow->multiple) return flow->resolve({{"photos", BridgeArray{std::move(photo)}}});
    photo["saved"] = saved;
    flow->resolve(std::move(photo));
}

void PLRCameraPlugin::returnProcessedImages(const FlowPtr& flow, const std::vector<ProcessedImage>& photos) {
    // Stops at the first photo that fails to encode or write and rejects the whole call; files
    // written for earlier photos stay in the temporary folder. No photos give {"photos": []}.
    BridgeArray answers;
    for (const auto& photo : photos) {
        auto data = jpegDataWithMetadata(photo.image, photo.metadata, flow->settings.jpegQuality);
        if (!data) return flow->reject(kJpegMessage);
        auto file = writeTemporaryFile(*data);
        if (!file) return flow->reject(kFileMessage);
        answers.emplace_back(photoDictionary(*file, photo.metadata));
    }
    flow->resolve({{"photos", std::move(answers)}});
}

std::optional<PLRCameraPlugin::TemporaryFile> PLRCameraPlugin::writeTemporaryFile(const std::vector<std::uint8_t>& data) {
    auto container = AppContainer::current();
    // Gives nothing without an app container or a host, since the host supplies the web path.
    if (!container || !host()) return std::nullopt;
    // The counter is bumped under the lock once per name tried. With imageCounter_ at 4, the first
    // try is photo-5.jpg, and a taken name moves on to photo-6.jpg.
    auto path = writeNumberedPhoto(container->temporaryFolder(), data, [this] {
        std::lock_guard lock(state_);
        return ++imageCounter_;
    });
    if (!path) return std::nullopt;
    auto fileUrl = Url::fileUrl(path->string());
    auto webPath = host()->webPathForFile(fileUrl);
    // A file the web application cannot reach is deleted, so this failure leaves no file behind;
    // the remove's error is ignored.
    if (!webPath) {
        std::error_code ignored;
        FileSystem::current()->remove(*path, ignored);
        return std::nullopt;
    }
    return TemporaryFile{fileUrl, *webPath};
}

void PLRCameraPlugin::returnMediaResult(const FlowPtr& flow, const CaptureMediaResult& result) {
    answerMediaJson(flow, result.jsonEncoded());
}

void PLRCameraPlugin::returnMediaResults(const FlowPtr& flow,
                                         const std::vector<std::shared_ptr<const CaptureMediaResult>>& results) {
    auto list = nlohmann::json::array();
    for (const auto& result : results) {
        // A null result, or one whose encoding is missing or malformed, turns the whole list into
        // a conversion error.
        auto record = parsedJson(result ? result->jsonEncoded() : std::nullopt);
        if (record.is_discarded()) return answerMediaJson(flow, std::nullopt);
        list.push_back(std::move(record));
    }
    // Re-serialised so answerMediaJson parses single and list answers the same way; an empty input
    // gives {"results": []}.
    answerMediaJson(flow, nlohmann::json{{"results", std::move(list)}}.dump());
}

void PLRCameraPlugin::answerMediaJson(const FlowPtr& flow, const std::optional<std::string>& json) {
    auto parsed = parsedJson(json);
    if (parsed.is_discarded()) return rejectWithCameraError(flow, CaptureError(CaptureErrorCase::mediaResultConversion));
    auto value = fromJson(parsed);
    BridgeObject answer;
    // A top-level value that is not an object resolves as an empty object.
    if (auto* object = value.getObject()) {
        answer = std::move(*object);
        // Only a "uri" key, of any type, routes the object to convertMediaResult. Otherwise a
        // "results" list is converted element by element, and only when every element is an
        // object.
        if (answer.count("uri")) {
            answer = convertMediaResult(std::move(answer));
        } else if (auto it = answer.find("results"); it != answer.end() && isListOfDictionaries(it->second)) {
            for (auto& element : *it->second.getArray()) element = convertMediaResult(std::move(*element.getObject()));
        }
    }
    // Conversion runs on the calling thread; only the resolve is posted to the main queue, with
    // the answer moved into the block.
    MainQueue::shared().async([flow, answer = std::move(answer)]() mutable { flow->resolve(std::move(answer)); });
}

BridgeObject PLRCameraPlugin::convertMediaResult(BridgeObject result) const {
    const auto* uri = findValue(result, "uri");
    // A non-empty string uri refreshes webPath and the metadata's exif from the file, dropping
    // either key when it cannot be produced.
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
    // Without a usable uri, a string thumbnail replaces the whole result with just {"outputImage":
    // thumbnail}; otherwise the result is returned unchanged.
    if (const auto* thumbnail = findValue(result, "thumbnail"); thumbnail && thumbnail->isString())
        return {{"outputImage", *thumbnail}};
    return result;
}

std::optional<std::string> PLRCameraPlugin::webPathForUri(const std::string& uri) const {
    // An empty uri is not parsed; a failed parse, no host or no web path all give nothing.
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
    // Only ImageProcessingError becomes nothing; any other exception from reading the file reaches
    // the caller.
    try {
        return exifOfFileProperties(readImagePropertiesOfFile(*file));
    } catch (const ImageProcessingError&) {
        return std::nullopt;
    }
}
