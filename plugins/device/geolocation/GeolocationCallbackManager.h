#pragma once
// The geolocation calls that wait for a result, kept alive with the bridge
// runtime until answered: requestPermissions calls, one-shot calls and
// watches. A result is handed to every waiting call of the groups it is for,
// not to the call that caused it.
//
// Threads: the lists live on the plugin's strand. Answers and drops do not
// run here: each goes to the answer sender, which runs it once the strand is
// left, in order.
//
// Removal is exact: a step removes the calls it answered and no others, so a
// call added while its answers are out waits for the next result.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/bridge/BridgeCall.h"
#include "platform/values/BridgeValue.h"
#include "plugins/device/geolocation/GeolocationError.h"

class BridgeHost;

enum class GeolocationCallbackType { requestPermissions, location, watch };

struct GeolocationCallbackGroup {
    std::vector<CallPtr> ids;
    GeolocationCallbackType type;
};

struct GeolocationCallbackResult {
    static GeolocationCallbackResult success(BridgeObject data) { return {true, std::move(data), {}, {}}; }
    static GeolocationCallbackResult error(const GeolocationError& error) {
        return {false, {}, error.code(), error.message()};
    }
    bool isSuccess;
    BridgeObject data;    // success
    std::string code;     // error
    std::string message;  // error
};

class GeolocationCallbackManager {
public:
    using AnswerSender = std::function<void(std::function<void()>)>;

    // Without a bridge, calls are neither retained nor dropped.
    GeolocationCallbackManager(BridgeHost* pelloraBridge, AnswerSender sendAnswer);

    void addRequestPermissionsCallback(const CallPtr& call);
    // Also makes the call's "timeout" option the one for the next start.
    void addLocationCallback(const CallPtr& call);
    void addWatchCallback(const CallPtr& call, const std::string& id);
    void clearRequestPermissionsCallbacks();
    void clearLocationCallbacks();
    void clearWatchCallback(const std::string& id);

    // Resolves every waiting requestPermissions call with `state`, then drops them.
    void sendRequestPermissionsSuccess(const std::string& state);
    // A location result for the one-shot calls (answered, then dropped) and
    // the watches (answered, kept open). Waiting requestPermissions calls take
    // only permission results: they wait on.
    void sendResult(const GeolocationCallbackResult& result);
    // A result for every waiting call, requestPermissions calls included.
    void sendResultToEveryCall(const GeolocationCallbackResult& result);
    // `sendResult` of the error; a timeout then also ends the watches it answered.
    void sendError(const GeolocationError& error);

    std::size_t requestPermissionsCount() const { return requestPermissionsCallbacks_.size(); }
    std::size_t locationCount() const { return locationCallbacks_.size(); }
    std::size_t watchCount() const { return watchCallbacks_.size(); }
    bool hasWatch(const std::string& id) const { return watchCallbacks_.count(id) != 0; }
    // The "timeout" of the last one-shot call or watch added; none when it had none.
    std::optional<std::int64_t> timeout() const { return timeout_; }

private:
    // Answers and removes the groups; gives back the watches answered.
    std::vector<CallPtr> deliver(const GeolocationCallbackResult& result, bool toPermissionRequests);
    void answer(const GeolocationCallbackGroup& group, const GeolocationCallbackResult& result);
    void retain(const CallPtr& call);
    void drop(const CallPtr& call);

    // On the plugin's strand, as everything below.
    std::vector<CallPtr> requestPermissionsCallbacks_;
    std::vector<CallPtr> locationCallbacks_;
    std::map<std::string, CallPtr> watchCallbacks_;  // by the watch call's id
    std::optional<std::int64_t> timeout_;
    BridgeHost* pelloraBridge_;  // constant after construction
    AnswerSender sendAnswer_;    // constant after construction
};
