/*
 * Keeps the geolocation calls that wait for a result in three collections: a list of permission
 * requests, a list of one-shot calls and a map of watches keyed by id. Adding a call retains it
 * with the bridge, and removing it drops it. Each answer and each drop is handed to the answer
 * sender, so the sender runs them in the order they were queued. Each delivery first takes its
 * groups out of the collections with std::exchange and only then answers them, so a call added
 * afterwards is left alone. Watches are answered but stay in the map unless a timeout ends them or
 * the plugin clears them by id.
 */
#include "plugins/device/geolocation/GeolocationCallbackManager.h"

#include <algorithm>

#include "platform/bridge/BridgeHost.h"
#include "plugins/device/geolocation/GeolocationResults.h"

GeolocationCallbackManager::GeolocationCallbackManager(BridgeHost* pelloraBridge, AnswerSender sendAnswer)
    : pelloraBridge_(pelloraBridge), sendAnswer_(std::move(sendAnswer)) {}

void GeolocationCallbackManager::addRequestPermissionsCallback(const CallPtr& call) {
    // The call is retained before it is stored, so it stays alive until the matching drop.
    retain(call);
    requestPermissionsCallbacks_.push_back(call);
}

void GeolocationCallbackManager::addLocationCallback(const CallPtr& call) {
    retain(call);
    locationCallbacks_.push_back(call);
    // Each add overwrites timeout_, including with no value when the call has no "timeout" option.
    timeout_ = call->intOption("timeout");
}

void GeolocationCallbackManager::addWatchCallback(const CallPtr& call, const std::string& id) {
    retain(call);
    // The plugin refuses an id that is already open before it gets here.
    watchCallbacks_[id] = call;
    timeout_ = call->intOption("timeout");
}

void GeolocationCallbackManager::clearRequestPermissionsCallbacks() {
    // The list is emptied first, then each call is dropped without being answered.
    for (const auto& call : std::exchange(requestPermissionsCallbacks_, {})) drop(call);
}

void GeolocationCallbackManager::clearLocationCallbacks() {
    for (const auto& call : std::exchange(locationCallbacks_, {})) drop(call);
}

void GeolocationCallbackManager::clearWatchCallback(const std::string& id) {
    auto it = watchCallbacks_.find(id);
    // An unknown id does nothing.
    if (it == watchCallbacks_.end()) return;
    drop(it->second);
    watchCallbacks_.erase(it);
}

void GeolocationCallbackManager::sendRequestPermissionsSuccess(const std::string& state) {
    // The drops are queued after the answers, so the sender resolves each call before releasing
    // it.
    GeolocationCallbackGroup group{std::exchange(requestPermissionsCallbacks_, {}),
                                   GeolocationCallbackType::requestPermissions};
    answer(group, GeolocationCallbackResult::success(permissionResult(state)));
    for (const auto& call : group.ids) drop(call);
}

void GeolocationCallbackManager::sendResult(const GeolocationCallbackResult& result) { deliver(result, false); }

void GeolocationCallbackManager::sendResultToEveryCall(const GeolocationCallbackResult& result) { deliver(result, true); }

void GeolocationCallbackManager::sendError(const GeolocationError& error) {
    auto answeredWatches = deliver(GeolocationCallbackResult::error(error), false);
    // Only a timeout removes watches; any other error leaves them open for the next result.
    if (error.errorCase() != GeolocationError::Case::timeout) return;
    // A timeout ends the watches it reached; one added since waits on.
    std::erase_if(watchCallbacks_, [&](const auto& entry) {
        return std::find(answeredWatches.begin(), answeredWatches.end(), entry.second) != answeredWatches.end();
    });
    for (const auto& call : answeredWatches) drop(call);
}

std::vector<CallPtr> GeolocationCallbackManager::deliver(const GeolocationCallbackResult& result,
                                                         bool toPermissionRequests) {
    // Taken first: the one-shot calls (and permission requests) answered are
    // the ones removed.
    std::vector<GeolocationCallbackGroup> groups;
    // Permission requests join only when every call is meant to get the result.
    if (toPermissionRequests)
        groups.push_back({std::exchange(requestPermissionsCallbacks_, {}), GeolocationCallbackType::requestPermissions});
    groups.push_back({std::exchange(locationCallbacks_, {}), GeolocationCallbackType::location});
    GeolocationCallbackGroup watches{{}, GeolocationCallbackType::watch};
    // Watches are copied, not moved out: they remain in the map.
    for (const auto& [id, call] : watchCallbacks_) watches.ids.push_back(call);
    groups.push_back(std::move(watches));

    for (const auto& group : groups) {
        answer(group, result);
        // One-shot calls and permission requests are dropped once their answers are queued;
        // watches stay retained.
        if (group.type != GeolocationCallbackType::watch)
            for (const auto& call : group.ids) drop(call);
    }
    // The watch group is always pushed last, so back() is always the watches answered.
    return groups.back().ids;
}

void GeolocationCallbackManager::answer(const GeolocationCallbackGroup& group, const GeolocationCallbackResult& result) {
    // keepOpen lets a watch take later answers, while false closes a one-shot call after this one.
    const bool keepOpen = group.type == GeolocationCallbackType::watch;
    for (const auto& call : group.ids) {
        // The result is captured by value because the work runs only after the current strand step
        // ends.
        sendAnswer_([call, keepOpen, result] {
            call->setKeepOpen(keepOpen);
            if (result.isSuccess) call->resolve(result.data);
            else call->reject(result.message, result.code);
        });
    }
}

void GeolocationCallbackManager::retain(const CallPtr& call) {
    if (pelloraBridge_) pelloraBridge_->retainCall(call);
}

void GeolocationCallbackManager::drop(const CallPtr& call) {
    // Without a bridge nothing was retained, so there is nothing to drop.
    if (!pelloraBridge_) return;
    BridgeHost* bridge = pelloraBridge_;
    // Queued through the same sender as the answers, so a drop never runs before an answer queued
    // earlier.
    sendAnswer_([bridge, call] { bridge->dropCall(call); });
}
