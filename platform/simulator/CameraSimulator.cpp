/*
 * Implements the camera and photo simulator methods: camera and photo library authorisation with
 * their scripted answers, camera availability, and taps on a presented action sheet or image
 * picker. Each handler parses its whole request before changing shared state or the screen, so a
 * bad request changes nothing. The sheet and picker handlers answer with a description taken
 * before the tap. Status names come from one choice table shared by both authorisations, and
 * camera statuses reach it through a cast to the photo status numbering. describeCameraPresenter
 * offers the sheet and picker descriptions to other code.
 */
#include "platform/simulator/CameraSimulator.h"

#include "platform/simulator/MediaSimulatorSupport.h"
#include "platform/simulator/PresentedFromHost.h"
#include "platform/simulator/SimulatorParameters.h"
#include "platform/camera/CameraDevice.h"
#include "platform/photos/ImagePicker.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/AlertController.h"

#include <limits>
#include <optional>
#include <variant>

namespace {

const Choices<PHAuthorizationStatus> kCameraStatuses{
    {"notDetermined", PHAuthorizationStatus::notDetermined},
    {"restricted", PHAuthorizationStatus::restricted},
    {"denied", PHAuthorizationStatus::denied},
    {"authorized", PHAuthorizationStatus::authorized},
};

// The photo library's statuses: the camera's and "limited".
const Choices<PHAuthorizationStatus> kPhotoStatuses = [] {
    // A copy of the camera table with limited appended, so only the photo keys accept limited.
    auto statuses = kCameraStatuses;
    statuses.emplace_back("limited", PHAuthorizationStatus::limited);
    return statuses;
}();

std::string statusName(PHAuthorizationStatus status) { return choiceName(kPhotoStatuses, status); }

// The cast maps each camera status to the photo status with the same number, whose name is then
// found in the photo table.
std::string statusName(AVAuthorizationStatus status) { return statusName(static_cast<PHAuthorizationStatus>(status)); }

// An answer: a status, or nullopt for "pending".
using Answer = std::optional<PHAuthorizationStatus>;

const Choices<Answer> kAnswers = [] {
    Choices<Answer> answers;
    // Every photo status name is a valid answer, plus "pending", which maps to nullopt.
    for (const auto& [name, status] : kPhotoStatuses) answers.emplace_back(name, status);
    answers.emplace_back("pending", std::nullopt);
    return answers;
}();

AVAuthorizationStatus cameraStatusOf(PHAuthorizationStatus status) {
    // The camera has no limited state, so a limited photo status maps to authorized; every other
    // status keeps its number.
    return status == PHAuthorizationStatus::limited ? AVAuthorizationStatus::authorized
                                                    : static_cast<AVAuthorizationStatus>(status);
}

// Each field is empty when its key was left out; the answer fields wrap a second optional because
// an answer that is given may itself be pending.
struct AuthorisationChanges {
    std::optional<AVAuthorizationStatus> camera;
    std::optional<PHAuthorizationStatus> photos;
    std::optional<Answer> cameraAnswer;
    std::optional<Answer> photosAnswer;
};

AuthorisationChanges parseAuthorisation(const BridgeObject& params) {
    const SimulatorParameters p(params);
    AuthorisationChanges changes;
    if (auto camera = p.choice("camera", kCameraStatuses)) changes.camera = cameraStatusOf(*camera);
    changes.photos = p.choice("photos", kPhotoStatuses);
    if (auto answer = p.optional("answer")) {
        // An object sets each authorisation's answer separately, with either key optional; a bare
        // value sets both to the same answer.
        if (answer->value().isObject()) {
            auto each = answer->object({"camera", "photos"});
            changes.cameraAnswer = each.choice("camera", kAnswers);
            changes.photosAnswer = each.choice("photos", kAnswers);
        } else {
            changes.cameraAnswer = changes.photosAnswer = answer->choice(kAnswers);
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
    // Statuses are set before answers, and the camera answer goes through cameraStatusOf, so a
    // limited answer reaches the camera as authorized.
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

BridgeObject cameraAvailable(const BridgeObject& params, SimulatorContext&) {
    const SimulatorParameters p(params);
    auto device = CameraDevice::current();
    auto cameras = device->cameras();
    // Each flag defaults to the device's current value, so keys left out keep their setting.
    cameras.camera = p.boolean("camera", cameras.camera);
    cameras.front = p.boolean("front", cameras.front);
    cameras.rear = p.boolean("rear", cameras.rear);
    device->setCameras(cameras);
    return {{"camera", cameras.camera}, {"front", cameras.front}, {"rear", cameras.rear}};
}

const Choices<AlertActionStyle> kActionStyles{
    {"default", AlertActionStyle::defaultStyle},
    {"cancel", AlertActionStyle::cancel},
    {"destructive", AlertActionStyle::destructive},
};

BridgeObject describeSheet(const AlertController& sheet) {
    BridgeArray actions;
    for (const auto& action : sheet.actions()) {
        BridgeObject entry{{"title", action.title}, {"style", choiceName(kActionStyles, action.style)}};
        actions.emplace_back(std::move(entry));
    }
    return withPopover({{"type", sheet.typeName()},
                        {"title", sheet.title() ? BridgeValue(*sheet.title()) : BridgeValue()},
                        {"message", sheet.message() ? BridgeValue(*sheet.message()) : BridgeValue()},
                        {"actions", std::move(actions)}},
                       sheet, false);
}

enum class NamedAction { photos, camera, cancel };

// "photos" (the first action), "camera" (the second), "cancel" (the cancel
// action) or an action's index, read before the sheet is looked at.
std::variant<NamedAction, SimulatorParameter> readActionChoice(const SimulatorParameter& choice) {
    // The index is checked here only against 0 and the largest int64, so a negative or fractional
    // number fails before the sheet is looked up; the sheet's own bound is checked later.
    if (choice.value().isNumber()) {
        choice.integer({0, std::numeric_limits<std::int64_t>::max()});
        return choice;
    }
    const Choices<NamedAction> names{
        {"photos", NamedAction::photos}, {"camera", NamedAction::camera}, {"cancel", NamedAction::cancel}};
    // Any non-numeric value must be one of the three names.
    return choice.choice(names, "an action's index");
}

std::size_t chosenAction(const AlertController& sheet, const std::variant<NamedAction, SimulatorParameter>& choice) {
    using Named = NamedAction;
    const auto actions = sheet.actions();
    if (const auto* index = std::get_if<SimulatorParameter>(&choice)) {
        // An empty sheet is reported before the range check, whose upper bound would otherwise be
        // -1.
        if (actions.empty()) throw SimulatorError("The action sheet has no actions");
        // Reads the index again with the sheet's real bound; for example, three actions allow 0 to
        // 2.
        return static_cast<std::size_t>(index->integer({0, static_cast<std::int64_t>(actions.size()) - 1}));
    }
    switch (std::get<NamedAction>(choice)) {
    // The named choices go by position: photos is action 0 and camera is action 1, whatever their
    // titles, while cancel is the first action with the cancel style.
    case Named::photos:
        if (!actions.empty()) return 0;
        break;
    case Named::camera:
        if (actions.size() > 1) return 1;
        break;
    case Named::cancel:
        for (std::size_t i = 0; i < actions.size(); ++i)
            if (actions[i].style == AlertActionStyle::cancel) return i;
        break;
    }
    // Reached when the sheet has no action at the named position or no cancel-styled action.
    throw SimulatorError("The action sheet has no such action");
}

BridgeObject actionSheet(const BridgeObject& params, SimulatorContext& context) {
    std::optional<std::variant<NamedAction, SimulatorParameter>> choice;
    if (auto given = SimulatorParameters(params).optional("choice")) choice = readActionChoice(*given);
    auto sheet = presentedFromHost<AlertController>(context);
    if (!sheet) throw SimulatorError("No action sheet is shown");
    // Described before the tap, so the answer shows the sheet as it was before the chosen action
    // ran.
    auto description = describeSheet(*sheet);
    if (choice) sheet->tapAction(chosenAction(*sheet, *choice));
    return description;
}

const Choices<ImagePickerSourceType> kSources{
    {"photoLibrary", ImagePickerSourceType::photoLibrary},
    {"camera", ImagePickerSourceType::camera},
    {"savedPhotosAlbum", ImagePickerSourceType::savedPhotosAlbum},
};

BridgeObject describePicker(const ImagePickerController& picker) {
    const auto settings = picker.settings();
    BridgeArray mediaTypes;
    for (const auto& type : settings.mediaTypes) mediaTypes.emplace_back(type);
    return withPopover({{"type", picker.typeName()},
                        {"sourceType", choiceName(kSources, settings.sourceType)},
                        {"allowsEditing", settings.allowsEditing},
                        {"cameraDevice", settings.cameraDevice == CameraDevicePosition::front ? "front" : "rear"},
                        {"mediaTypes", std::move(mediaTypes)},
                        {"modalPresentationStyle", static_cast<int>(picker.modalPresentationStyle())}},
                       picker, picker.modalPresentationStyle() == ModalPresentationStyle::popover);
}

ImagePickerMediaInfo pickedMedia(const SimulatorParameters& p) {
    ImagePickerMediaInfo info;
    // A generated 64 by 48 image is picked by default. "image": null picks no image, which leaves
    // mediaType unset unless a video is given.
    std::optional<PlatformImage> image = generatedImage(64, 48);
    if (auto given = p.nullable("image")) image = given->isNull() ? std::nullopt : std::optional(simulatedImage(*given));
    const bool edited = p.boolean("edited", false);
    if (image) {
        info.mediaType = kImageTypeIdentifier;
        info.originalImage = image;
        // The edited image is the same image as the original; "edited" has no effect when there is
        // no image.
        if (edited) info.editedImage = image;
    }
    if (auto metadata = p.optional("metadata")) info.mediaMetadata = metadata->dataObject();
    if (auto asset = p.optional("asset")) {
        const auto identifier = asset->text();
        // All assets are scanned and the last one with a matching identifier wins; no match is an
        // error.
        for (const auto& known : PhotoLibrary::shared()->allAssets())
            if (known.localIdentifier == identifier) info.asset = known;
        if (!info.asset) throw SimulatorError("No asset " + identifier);
    }
    if (auto video = p.optional("video")) {
        // A video replaces the media type with the movie type even when an image was also set; its
        // path is resolved with deviceFilePath and turned into a file URL.
        info.mediaType = kMovieTypeIdentifier;
        info.mediaUrl = Url::fileUrl(deviceFilePath(video->text()).string());
    }
    return info;
}

BridgeObject imagePicker(const BridgeObject& params, SimulatorContext& context) {
    const SimulatorParameters p(params);
    auto action = pickerAction(p);
    // The media are checked whatever the action, before the screen: a bad request changes nothing.
    auto media = pickedMedia(p);
    auto picker = presentedFromHost<ImagePickerController>(context);
    if (!picker) throw SimulatorError("No image picker is shown");
    auto description = describePicker(*picker);
    // actOnPicker receives the cancel and finish steps, and finish moves the already-parsed media
    // into the picker.
    if (action) actOnPicker(*action, *picker, [&] { picker->cancel(); }, [&] { picker->finish(std::move(media)); });
    return description;
}

}  // namespace

std::optional<BridgeObject> describeCameraPresenter(const ViewController& controller) {
    // Only an alert sheet or an image picker yields a description; any other controller gives
    // nullopt.
    if (auto* sheet = dynamic_cast<const AlertController*>(&controller)) return describeSheet(*sheet);
    if (auto* picker = dynamic_cast<const ImagePickerController*>(&controller)) return describePicker(*picker);
    return std::nullopt;
}

void registerCameraSimulatorMethods(SimulatorMethods& methods) {
    methods.add("sim/cameraAuthorisation", {"camera", "photos", "answer"}, cameraAuthorisation);
    methods.add("sim/cameraAvailable", {"camera", "front", "rear"}, cameraAvailable);
    methods.add("sim/actionSheet", {"choice"}, actionSheet);
    methods.add("sim/imagePicker", {"action", "image", "edited", "metadata", "asset", "video"}, imagePicker);
}
