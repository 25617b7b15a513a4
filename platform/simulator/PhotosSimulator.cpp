#include "platform/simulator/PhotosSimulator.h"

#include <algorithm>

#include "platform/simulator/MediaSimulatorSupport.h"
#include "platform/simulator/PresentedFromHost.h"
#include "platform/photos/LimitedLibraryPicker.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/photos/PhotoPicker.h"
#include "platform/photos/SavedPhotosAlbum.h"
#include "platform/photos/imageio/ImageDecoding.h"

namespace {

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

BridgeObject photoAlbum(const BridgeObject& params, SimulatorContext&) {
    auto album = SavedPhotosAlbum::current();
    if (auto it = params.find("failure"); it != params.end()) {
        if (it->second.isNull()) album->failWrites(std::nullopt);
        else if (auto* text = it->second.getString()) album->failWrites(*text);
        else throw SimulatorError("failure must be a text or null");
    }
    return albumState(*album);
}

std::vector<std::string> parseIdentifiers(const BridgeValue& value, const char* key) {
    const auto* list = value.getArray();
    if (!list) throw SimulatorError(std::string(key) + " must be a list of asset identifiers");
    std::vector<std::string> identifiers;
    for (const auto& item : *list) {
        if (!item.isString()) throw SimulatorError(std::string(key) + " must be a list of asset identifiers");
        identifiers.push_back(*item.getString());
    }
    return identifiers;
}

BridgeArray textList(const std::vector<std::string>& texts) {
    BridgeArray list;
    for (const auto& text : texts) list.emplace_back(text);
    return list;
}

BridgeObject photoLibrary(const BridgeObject& params, SimulatorContext&) {
    auto library = PhotoLibrary::shared();
    // Every file is read and checked before the library changes.
    std::vector<std::vector<std::uint8_t>> photos;
    if (auto* v = findValue(params, "add")) {
        for (const auto& path : parseIdentifiers(*v, "add")) {
            auto data = deviceFileBytes(path);
            if (!imageFromData(data)) throw SimulatorError(path + " is not a JPEG or PNG image");
            photos.push_back(std::move(data));
        }
    }
    std::optional<std::vector<std::string>> selected;
    if (auto* v = findValue(params, "selected")) selected = parseIdentifiers(*v, "selected");

    BridgeArray added;
    for (auto& data : photos) added.emplace_back(library->addPhoto(std::move(data)));
    if (selected) library->setLimitedSelection(*selected);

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

constexpr std::array<std::pair<const char*, PhotoPickerFilter>, 3> kFilters{{
    {"any", PhotoPickerFilter::any},
    {"images", PhotoPickerFilter::images},
    {"videos", PhotoPickerFilter::videos},
}};

BridgeObject describePicker(const PhotoPickerViewController& picker) {
    const auto& configuration = picker.configuration();
    return withPopover({{"type", picker.typeName()},
                        {"selectionLimit", configuration.selectionLimit},
                        {"filter", nameIn(kFilters, configuration.filter)},
                        {"library", configuration.photoLibrary != nullptr},
                        {"modalPresentationStyle", static_cast<int>(picker.modalPresentationStyle())}},
                       picker, picker.modalPresentationStyle() == ModalPresentationStyle::popover);
}

PhotoPickerResult pickedItem(const BridgeValue& image, bool fails, const PhotoPickerConfiguration& configuration) {
    PhotoPickerResult result;
    const auto* object = image.getObject();
    if (const auto* asset = object ? findValue(*object, "asset") : nullptr) {
        auto library = PhotoLibrary::shared();
        if (!asset->isString()) throw SimulatorError("asset must be an asset identifier");
        auto found = library->fetchAssets(std::vector<std::string>{*asset->getString()});
        if (found.empty()) throw SimulatorError("No asset " + *asset->getString() + " the app can see");
        result.itemProvider = ItemProvider::withData(*library->requestImageDataSynchronously(found.front()));
        if (configuration.photoLibrary) result.assetIdentifier = found.front().localIdentifier;
    } else if (image.isString()) {
        result.itemProvider = ItemProvider::withData(deviceFileBytes(*image.getString()));
    } else {
        result.itemProvider = ItemProvider::withImage(simulatedImage(image));
    }
    if (fails) result.itemProvider = ItemProvider::failing({-1, "The item could not be loaded"});
    return result;
}

std::vector<PhotoPickerResult> pickedItems(const BridgeObject& params, const PhotoPickerConfiguration& configuration) {
    std::vector<std::int64_t> failing;
    if (auto* v = findValue(params, "errors")) {
        const auto* list = v->getArray();
        if (!list) throw SimulatorError("errors must be a list of positions");
        for (const auto& item : *list) {
            auto index = item.getInt();
            if (!index) throw SimulatorError("errors must be a list of positions");
            failing.push_back(*index);
        }
    }
    std::vector<PhotoPickerResult> results;
    if (auto* v = findValue(params, "images")) {
        const auto* list = v->getArray();
        if (!list) throw SimulatorError("images must be a list");
        for (std::size_t i = 0; i < list->size(); ++i) {
            const bool fails = std::find(failing.begin(), failing.end(), static_cast<std::int64_t>(i)) != failing.end();
            results.push_back(pickedItem((*list)[i], fails, configuration));
        }
    }
    return results;
}

BridgeObject photoPicker(const BridgeObject& params, SimulatorContext& context) {
    auto picker = presentedFromHost<PhotoPickerViewController>(context);
    if (!picker) throw SimulatorError("No photo picker is shown");
    auto description = describePicker(*picker);
    auto* action = findValue(params, "action");
    if (!action) return description;
    actOnPicker(*action, *picker, [&] { picker->finish({}); },
                [&] { picker->finish(pickedItems(params, picker->configuration())); });
    return description;
}

BridgeObject limitedPicker(const BridgeObject& params, SimulatorContext& context) {
    auto picker = presentedFromHost<LimitedLibraryPickerViewController>(context);
    if (!picker) throw SimulatorError("No limited-library picker is shown");
    auto* action = findValue(params, "action");
    if (action && *action != BridgeValue("close")) throw SimulatorError("action must be \"close\"");
    std::optional<std::vector<std::string>> selected;
    if (auto* v = findValue(params, "selected")) selected = parseIdentifiers(*v, "selected");
    if (action) picker->close(selected);
    return {{"type", picker->typeName()}};
}

}  // namespace

std::optional<BridgeObject> describePhotosPresenter(const ViewController& controller) {
    if (auto* picker = dynamic_cast<const PhotoPickerViewController*>(&controller)) return describePicker(*picker);
    if (auto* picker = dynamic_cast<const LimitedLibraryPickerViewController*>(&controller))
        return BridgeObject{{"type", picker->typeName()}};
    return std::nullopt;
}

void registerPhotosSimulatorMethods(SimulatorMethods& methods) {
    methods.add("sim/photoAlbum", photoAlbum);
    methods.add("sim/photoLibrary", photoLibrary);
    methods.add("sim/photoPicker", photoPicker);
    methods.add("sim/limitedPicker", limitedPicker);
}
