/*
 * Implements the photo simulator methods for the saved-photos album, the library, the photo picker
 * and the limited-library picker. Each handler reads and checks all its input (files, asset
 * identifiers, error positions) before it changes the album, the library or the picker on screen,
 * then answers with the resulting state. Pickers are found through presentedFromHost, and
 * describePicker also serves describePhotosPresenter. A picked image becomes a PhotoPickerResult
 * whose ItemProvider holds library data, file bytes or an encoded generated image.
 */
#include "platform/simulator/PhotosSimulator.h"

#include <algorithm>

#include "platform/simulator/MediaSimulatorSupport.h"
#include "platform/simulator/PresentedFromHost.h"
#include "platform/simulator/SimulatorParameters.h"
#include "platform/photos/LimitedLibraryPicker.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/photos/imageio/JpegCodec.h"
#include "platform/photos/PhotoPicker.h"
#include "platform/photos/SavedPhotosAlbum.h"
#include "platform/photos/imageio/ImageDecoding.h"
#include "platform/photos/imageio/ImageProperties.h"

namespace {

// Lists the size of each saved image in album order; "failure" is null when no failure is
// injected, and "pending" counts the writes not yet done.
BridgeObject albumState(const SavedPhotosAlbum& album) {
    BridgeArray saved;
    saved.reserve(album.savedImages().size());
    for (const auto& size : album.savedImages()) {
        BridgeObject entry{{"width", size.width}, {"height", size.height}};
        saved.emplace_back(std::move(entry));
    }
    auto failure = album.injectedFailure();
    return {{"saved", std::move(saved)},
            {"failure", failure ? BridgeValue(*failure) : BridgeValue()},
            {"pending", static_cast<long long>(album.pendingWrites())}};
}

// A given text sets the injected failure, a given null clears it, and leaving the key out keeps it
// as it is.
BridgeObject photoAlbum(const BridgeObject& params, SimulatorContext&) {
    auto album = SavedPhotosAlbum::current();
    if (auto failure = SimulatorParameters(params).nullable("failure"))
        album->failWrites(failure->textOrNull());
    return albumState(*album);
}

BridgeArray textList(const std::vector<std::string>& texts) {
    BridgeArray list;
    for (const auto& text : texts) list.emplace_back(text);
    return list;
}

// Identifiers of assets the library holds already; any other is refused.
std::vector<std::string> librarySelection(const SimulatorParameter& selected) {
    // The asset list is fetched once before the loop. Each entry must be a text naming an existing
    // asset, and duplicates are kept as given.
    const auto assets = PhotoLibrary::shared()->allAssets();
    std::vector<std::string> identifiers;
    for (const auto& entry : selected.array()) {
        auto identifier = entry.text();
        if (std::none_of(assets.begin(), assets.end(),
                         [&](const PhotoAsset& asset) { return asset.localIdentifier == identifier; }))
            entry.refuse("the identifier of an asset in the library");
        identifiers.push_back(std::move(identifier));
    }
    return identifiers;
}

// An added file is only test-decoded; its raw bytes are what addPhoto receives.
BridgeObject photoLibrary(const BridgeObject& params, SimulatorContext&) {
    auto library = PhotoLibrary::shared();
    // Every file is read and checked before the library changes.
    const SimulatorParameters p(params);
    std::vector<std::vector<std::uint8_t>> photos;
    if (auto add = p.optional("add")) {
        for (const auto& path : add->texts()) {
            auto data = deviceFileBytes(path);
            if (!imageFromData(data)) throw SimulatorError(path + " is not a JPEG or PNG image");
            photos.push_back(std::move(data));
        }
    }
    std::optional<std::vector<std::string>> selected;
    // Identifiers are checked against the library before this request's photos are added, so a
    // photo added in the same call cannot be selected yet.
    if (auto given = p.optional("selected")) selected = librarySelection(*given);

    BridgeArray added;
    // "added" lists the new identifiers in the order of "add".
    for (auto& data : photos) added.emplace_back(library->addPhoto(std::move(data)));
    if (selected) library->setLimitedSelection(*selected);

    // An asset's "selected" is true when its identifier appears in the limited selection as the
    // library reports it after the changes.
    const auto selection = library->limitedSelection();
    BridgeArray assets;
    for (const auto& asset : library->allAssets()) {
        const bool shared = std::find(selection.begin(), selection.end(), asset.localIdentifier) != selection.end();
        BridgeObject entry{{"id", asset.localIdentifier},
                           {"width", asset.pixelWidth},
                           {"height", asset.pixelHeight},
                           {"selected", shared}};
        assets.emplace_back(std::move(entry));
    }
    return {{"added", std::move(added)}, {"assets", std::move(assets)}, {"selected", textList(selection)}};
}

// Also supplies the names written into descriptions through choiceName.
const Choices<PhotoPickerFilter> kFilters{
    {"any", PhotoPickerFilter::any},
    {"images", PhotoPickerFilter::images},
    {"videos", PhotoPickerFilter::videos},
};

// The popover part is added when the picker's style is popover or when a source view is set.
BridgeObject describePicker(const PhotoPickerViewController& picker) {
    const auto& configuration = picker.configuration();
    return withPopover({{"type", picker.typeName()},
                        {"selectionLimit", configuration.selectionLimit},
                        {"filter", choiceName(kFilters, configuration.filter)},
                        {"library", configuration.photoLibrary != nullptr},
                        {"modalPresentationStyle", static_cast<int>(picker.modalPresentationStyle())}},
                       picker, picker.modalPresentationStyle() == ModalPresentationStyle::popover);
}

// A picked image's object: a library photo's {asset} or a generated image.
const ParameterNames kPickedImageKeys{"asset", "width", "height", "orientation"};

// The library photo an image names, if it does; a generated image's keys
// beside it are checked and left unused.
std::optional<SimulatorParameter> pickedAsset(const SimulatorParameter& image) {
    // A non-object returns nothing, and so does an object without "asset"; the caller then treats
    // it as a file or a generated image.
    if (!image.value().isObject()) return std::nullopt;
    const auto object = image.object(kPickedImageKeys);
    auto asset = object.optional("asset");
    if (asset) checkGeneratedImageValues(object);
    return asset;
}

// The stored pixels as JPEG, their orientation in the EXIF, as a camera writes a photo.
std::vector<std::uint8_t> generatedPhotoData(const PlatformImage& image) {
    // Written at quality 100. An upright image gets no orientation property; any other orientation
    // is written into the image properties.
    auto data = encodeJpeg(image, 100);
    if (image.orientation() == ImageOrientation::up) return data;
    BridgeObject properties;
    properties[kOrientationKey] = static_cast<int>(image.orientation());
    return writeImageProperties(data, properties);
}

// An asset's identifier comes with it; the picker drops it when it has no library.
PhotoPickerResult pickedItem(const SimulatorParameter& image, bool fails) {
    PhotoPickerResult result;
    if (auto asset = pickedAsset(image)) {
        auto library = PhotoLibrary::shared();
        const auto identifier = asset->text();
        auto found = library->fetchAssets(std::vector<std::string>{identifier});
        // The lookup goes through fetchAssets, so an identifier that returns nothing is refused
        // with this error.
        if (found.empty()) throw SimulatorError("No asset " + identifier + " the app can see");
        result.itemProvider = ItemProvider::withData(*library->requestImageDataSynchronously(found.front()));
        result.assetIdentifier = found.front().localIdentifier;
    } else if (image.value().isString()) {
        // File bytes go in undecoded; unlike "add" in photoLibrary, nothing checks here that they
        // are JPEG or PNG.
        result.itemProvider = ItemProvider::withData(deviceFileBytes(image.text()));
    } else {
        // A library photo always has its data: a generated one is encoded as one.
        result.itemProvider = ItemProvider::withData(generatedPhotoData(simulatedImage(image, kPickedImageKeys)));
    }
    // The image is still read and checked above, and only then is its provider replaced by one
    // that fails.
    if (fails) result.itemProvider = ItemProvider::failing({-1, "The item could not be loaded"});
    return result;
}

// A position in the list of images, for "errors".
std::size_t imagePosition(const SimulatorParameter& position, std::size_t images) {
    // With no images, every position is refused. Otherwise the range is 0 to images − 1, so 3
    // images allow 0 to 2.
    if (images == 0) position.refuse("a position in images (none given)");
    return static_cast<std::size_t>(position.integer({0, static_cast<std::int64_t>(images) - 1}));
}

std::vector<PhotoPickerResult> pickedItems(const SimulatorParameters& p) {
    std::vector<SimulatorParameter> images;
    if (auto given = p.optional("images")) images = given->array();
    // Repeating a position in "errors" just marks it again.
    std::vector<bool> failing(images.size(), false);
    if (auto errors = p.optional("errors"))
        for (const auto& position : errors->array()) failing[imagePosition(position, images.size())] = true;
    std::vector<PhotoPickerResult> results;
    // Results keep the order of "images".
    for (std::size_t i = 0; i < images.size(); ++i) results.push_back(pickedItem(images[i], failing[i]));
    return results;
}

// The description is taken before acting, so it shows the picker as it was. Cancel finishes with
// an empty list.
BridgeObject photoPicker(const BridgeObject& params, SimulatorContext& context) {
    const SimulatorParameters p(params);
    auto action = pickerAction(p);
    // The images are checked whatever the action, before the screen: a bad request changes nothing.
    auto picked = pickedItems(p);
    auto picker = presentedFromHost<PhotoPickerViewController>(context);
    if (!picker) throw SimulatorError("No photo picker is shown");
    if (!picker->configuration().photoLibrary)
        for (auto& item : picked) item.assetIdentifier.reset();
    auto description = describePicker(*picker);
    // The callbacks capture by reference and run inside this call; finish moves the picked items
    // into the picker.
    if (action) actOnPicker(*action, *picker, [&] { picker->finish({}); }, [&] { picker->finish(std::move(picked)); });
    return description;
}

BridgeObject limitedPicker(const BridgeObject& params, SimulatorContext& context) {
    const SimulatorParameters p(params);
    enum class Action { close };
    // "close" is the only action; the selection is checked before the picker is looked up.
    auto action = p.choice("action", Choices<Action>{{"close", Action::close}});
    std::optional<std::vector<std::string>> selected;
    if (auto given = p.optional("selected")) selected = librarySelection(*given);
    auto picker = presentedFromHost<LimitedLibraryPickerViewController>(context);
    if (!picker) throw SimulatorError("No limited-library picker is shown");
    // Passes the checked selection, or nothing when "selected" was not given.
    if (action) picker->close(selected);
    return {{"type", picker->typeName()}};
}

}  // namespace

// Tries each picker type in turn; any other controller gets nothing.
std::optional<BridgeObject> describePhotosPresenter(const ViewController& controller) {
    if (auto* picker = dynamic_cast<const PhotoPickerViewController*>(&controller)) return describePicker(*picker);
    if (auto* picker = dynamic_cast<const LimitedLibraryPickerViewController*>(&controller))
        return BridgeObject{{"type", picker->typeName()}};
    return std::nullopt;
}

void registerPhotosSimulatorMethods(SimulatorMethods& methods) {
    methods.add("sim/photoAlbum", {"failure"}, photoAlbum);
    methods.add("sim/photoLibrary", {"add", "selected"}, photoLibrary);
    methods.add("sim/photoPicker", {"action", "images", "errors"}, photoPicker);
    methods.add("sim/limitedPicker", {"action", "selected"}, limitedPicker);
}
