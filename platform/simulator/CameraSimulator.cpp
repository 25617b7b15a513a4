#include "platform/simulator/CameraSimulator.h"

#include <array>

#include "platform/simulator/MediaSimulatorSupport.h"
#include "platform/simulator/PresentedFromHost.h"
#include "platform/camera/CameraDevice.h"
#include "platform/photos/ImagePicker.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/AlertController.h"

namespace {

constexpr std::array<std::pair<const char*, PHAuthorizationStatus>, 5> kStatuses{{
    {"notDetermined", PHAuthorizationStatus::notDetermined},
    {"restricted", PHAuthorizationStatus::restricted},
    {"denied", PHAuthorizationStatus::denied},
    {"authorized", PHAuthorizationStatus::authorized},
    {"limited", PHAuthorizationStatus::limited},
}};

std::string statusName(PHAuthorizationStatus status) { return nameIn(kStatuses, status); }

std::string statusName(AVAuthorizationStatus status) { return statusName(static_cast<PHAuthorizationStatus>(status)); }

PHAuthorizationStatus parseStatus(const BridgeValue& value, const char* key, bool limitedAllowed) {
    if (const auto* text = value.getString())
        for (const auto& [name, status] : kStatuses)
            if (*text == name && (limitedAllowed || status != PHAuthorizationStatus::limited)) return status;
    throw SimulatorError(std::string(key) + " must be \"notDetermined\", \"restricted\", \"denied\", \"authorized\"" +
                         (limitedAllowed ? " or \"limited\"" : ""));
}

// An answer: a status, or nullopt for "pending".
using Answer = std::optional<PHAuthorizationStatus>;

Answer parseAnswer(const BridgeValue& value, const char* key) {
    if (value == BridgeValue("pending")) return std::nullopt;
    return parseStatus(value, key, true);
}

AVAuthorizationStatus cameraStatusOf(PHAuthorizationStatus status) {
    return status == PHAuthorizationStatus::limited ? AVAuthorizationStatus::authorized
                                                    : static_cast<AVAuthorizationStatus>(status);
}

struct AuthorisationChanges {
    std::optional<AVAuthorizationStatus> camera;
    std::optional<PHAuthorizationStatus> photos;
    std::optional<Answer> cameraAnswer;
    std::optional<Answer> photosAnswer;
};

AuthorisationChanges parseAuthorisation(const BridgeObject& params) {
    AuthorisationChanges changes;
    if (auto* v = findValue(params, "camera")) changes.camera = cameraStatusOf(parseStatus(*v, "camera", false));
    if (auto* v = findValue(params, "photos")) changes.photos = parseStatus(*v, "photos", true);
    if (auto* v = findValue(params, "answer")) {
        if (const auto* each = v->getObject()) {
            if (auto* c = findValue(*each, "camera")) changes.cameraAnswer = parseAnswer(*c, "answer.camera");
            if (auto* p = findValue(*each, "photos")) changes.photosAnswer = parseAnswer(*p, "answer.photos");
        } else {
            changes.cameraAnswer = changes.photosAnswer = parseAnswer(*v, "answer");
        }
    }
    return changes;
}

template <class Status>
BridgeValue answerName(const std::optional<Status>& answer) {
    return answer ? BridgeValue(statusName(*answer)) : BridgeValue("pending");
}

BridgeObject cameraAuthorisation(const BridgeObject& params, SimulatorContext&) {
    const auto changes = parseAuthorisation(params);  // checked first: a bad request changes nothing
    auto& camera = CameraDevice::current()->authorisation();
    auto& photos = PhotoLibrary::shared()->authorisation();
    if (changes.camera) camera.setStatus(*changes.camera);
    if (changes.photos) photos.setStatus(*changes.photos);
    if (changes.cameraAnswer) {
        Answer answer = *changes.cameraAnswer;
        camera.setAnswer(answer ? std::optional(cameraStatusOf(*answer)) : std::nullopt);
    }
    if (changes.photosAnswer) photos.setAnswer(*changes.photosAnswer);

    return {{"camera", statusName(camera.status())},
            {"photos", statusName(photos.status())},
            {"answer", BridgeObject{{"camera", answerName(camera.answer())},
                                    {"photos", answerName(photos.answer())}}},
            {"requests", BridgeObject{{"camera", static_cast<long long>(camera.requests())},
                                      {"photos", static_cast<long long>(photos.requests())}}},
            {"waiting", BridgeObject{{"camera", static_cast<long long>(camera.waitingPrompts())},
                                     {"photos", static_cast<long long>(photos.waitingPrompts())}}}};
}

bool parseFlag(const BridgeObject& params, const char* key, bool current) {
    auto* v = findValue(params, key);
    if (!v) return current;
    if (!v->isBool()) throw SimulatorError(std::string(key) + " must be a Boolean");
    return *v->getBool();
}

BridgeObject cameraAvailable(const BridgeObject& params, SimulatorContext&) {
    auto device = CameraDevice::current();
    auto cameras = device->cameras();
    cameras.camera = parseFlag(params, "camera", cameras.camera);
    cameras.front = parseFlag(params, "front", cameras.front);
    cameras.rear = parseFlag(params, "rear", cameras.rear);
    device->setCameras(cameras);
    return {{"camera", cameras.camera}, {"front", cameras.front}, {"rear", cameras.rear}};
}

constexpr std::array<std::pair<const char*, AlertActionStyle>, 3> kActionStyles{{
    {"default", AlertActionStyle::defaultStyle},
    {"cancel", AlertActionStyle::cancel},
    {"destructive", AlertActionStyle::destructive},
}};

BridgeObject describeSheet(const AlertController& sheet) {
    BridgeArray actions;
    for (const auto& action : sheet.actions()) {
        BridgeObject entry{{"title", action.title}, {"style", nameIn(kActionStyles, action.style)}};
        actions.emplace_back(std::move(entry));
    }
    return withPopover({{"type", sheet.typeName()},
                        {"title", sheet.title() ? BridgeValue(*sheet.title()) : BridgeValue()},
                        {"message", sheet.message() ? BridgeValue(*sheet.message()) : BridgeValue()},
                        {"actions", std::move(actions)}},
                       sheet, false);
}

std::size_t chosenAction(const AlertController& sheet, const BridgeValue& choice) {
    const auto actions = sheet.actions();
    if (auto index = choice.getInt(); index && *index >= 0 && static_cast<std::size_t>(*index) < actions.size())
        return static_cast<std::size_t>(*index);
    if (choice == BridgeValue("photos") && !actions.empty()) return 0;
    if (choice == BridgeValue("camera") && actions.size() > 1) return 1;
    if (choice == BridgeValue("cancel"))
        for (std::size_t i = 0; i < actions.size(); ++i)
            if (actions[i].style == AlertActionStyle::cancel) return i;
    throw SimulatorError("The action sheet has no such action");
}

BridgeObject actionSheet(const BridgeObject& params, SimulatorContext& context) {
    auto sheet = presentedFromHost<AlertController>(context);
    auto* choice = findValue(params, "choice");
    if (!sheet) throw SimulatorError("No action sheet is shown");
    auto description = describeSheet(*sheet);
    if (choice) sheet->tapAction(chosenAction(*sheet, *choice));
    return description;
}

constexpr std::array<std::pair<const char*, ImagePickerSourceType>, 3> kSources{{
    {"photoLibrary", ImagePickerSourceType::photoLibrary},
    {"camera", ImagePickerSourceType::camera},
    {"savedPhotosAlbum", ImagePickerSourceType::savedPhotosAlbum},
}};

BridgeObject describePicker(const ImagePickerController& picker) {
    const auto settings = picker.settings();
    BridgeArray mediaTypes;
    for (const auto& type : settings.mediaTypes) mediaTypes.emplace_back(type);
    return withPopover({{"type", picker.typeName()},
                        {"sourceType", nameIn(kSources, settings.sourceType)},
                        {"allowsEditing", settings.allowsEditing},
                        {"cameraDevice", settings.cameraDevice == CameraDevicePosition::front ? "front" : "rear"},
                        {"mediaTypes", std::move(mediaTypes)},
                        {"modalPresentationStyle", static_cast<int>(picker.modalPresentationStyle())}},
                       picker, picker.modalPresentationStyle() == ModalPresentationStyle::popover);
}

ImagePickerMediaInfo pickedMedia(const BridgeObject& params) {
    ImagePickerMediaInfo info;
    std::optional<PlatformImage> image = simulatedImage(BridgeValue(BridgeObject{{"width", 64}, {"height", 48}}));
    if (auto* v = findValue(params, "image")) image = v->isNull() ? std::nullopt : std::optional(simulatedImage(*v));
    if (image) {
        info.mediaType = kImageTypeIdentifier;
        info.originalImage = image;
        if (parseFlag(params, "edited", false)) info.editedImage = image;
    }
    if (auto* v = findValue(params, "metadata")) {
        if (!v->isObject()) throw SimulatorError("metadata must be an object");
        info.mediaMetadata = *v->getObject();
    }
    if (auto* v = findValue(params, "asset")) {
        if (!v->isString()) throw SimulatorError("asset must be an asset identifier");
        for (const auto& asset : PhotoLibrary::shared()->allAssets())
            if (asset.localIdentifier == *v->getString()) info.asset = asset;
        if (!info.asset) throw SimulatorError("No asset " + *v->getString());
    }
    if (auto* v = findValue(params, "video")) {
        if (!v->isString()) throw SimulatorError("video must be a file path");
        info.mediaType = kMovieTypeIdentifier;
        info.mediaUrl = Url::fileUrl(deviceFilePath(*v->getString()).string());
    }
    return info;
}

BridgeObject imagePicker(const BridgeObject& params, SimulatorContext& context) {
    auto picker = presentedFromHost<ImagePickerController>(context);
    if (!picker) throw SimulatorError("No image picker is shown");
    auto description = describePicker(*picker);
    auto* action = findValue(params, "action");
    if (!action) return description;
    actOnPicker(*action, *picker, [&] { picker->cancel(); },
                [&] { picker->finish(pickedMedia(params)); });
    return description;
}

}  // namespace

std::optional<BridgeObject> describeCameraPresenter(const ViewController& controller) {
    if (auto* sheet = dynamic_cast<const AlertController*>(&controller)) return describeSheet(*sheet);
    if (auto* picker = dynamic_cast<const ImagePickerController*>(&controller)) return describePicker(*picker);
    return std::nullopt;
}

void registerCameraSimulatorMethods(SimulatorMethods& methods) {
    methods.add("sim/cameraAuthorisation", cameraAuthorisation);
    methods.add("sim/cameraAvailable", cameraAvailable);
    methods.add("sim/actionSheet", actionSheet);
    methods.add("sim/imagePicker", imagePicker);
}
