/*
 * Handles sim/photoAlbum: it optionally sets or clears the injected write failure on
 * SavedPhotosAlbum::current(), then reports the album's saved image sizes, its failure text and
 * its pending write count.
 */
#include "platform/bridge/simulator/PhotosSimulator.h"

#include "platform/photos/SavedPhotosAlbum.h"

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
    // find sees the key even when its value is null, so null clears the failure, a text sets it
    // and a missing key leaves it; any other value throws before the album changes.
    if (auto it = params.find("failure"); it != params.end()) {
        if (it->second.isNull()) album->failWrites(std::nullopt);
        else if (auto* text = it->second.getString()) album->failWrites(*text);
        else throw SimulatorError("failure must be a text or null");
    }
    return albumState(*album);
}

}  // namespace

void registerPhotosSimulatorMethods(SimulatorMethods& methods) { methods.add("sim/photoAlbum", photoAlbum); }
