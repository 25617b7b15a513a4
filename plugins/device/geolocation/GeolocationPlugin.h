#pragma once
// The device's position and the location permission for the web application.
//
// The location work is the location library's (`locationService`); the
// plugin subscribes to its authorisation status, positions and timeouts, and
// keeps every call that waits in its callback manager, which hands each
// result to all waiting calls.
//
// Threads: every step below runs on the plugin's strand, with the library's
// state (its location manager calls back there), so the flags, subscriptions
// and the callback manager's lists are touched by one thread at a time.
// Answers leave the strand first. The methods return at once; the location
// services check before an authorisation request runs on a background queue.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bridge/BridgePlugin.h"
#include "platform/bridge/WeakSelf.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/Strand.h"
#include "platform/reactive/Cancellable.h"
#include "plugins/device/geolocation/GeolocationCallbackManager.h"
#include "plugins/device/geolocation/ZPHGeolocationLib/ZPHGLOCManagerWrapper.h"

class GeolocationPlugin final : public BridgePlugin {
public:
    GeolocationPlugin();
    GeolocationPlugin(BridgeHost* host, std::string pluginId, std::string pluginName);
    ~GeolocationPlugin() override;

    ExportedPlugin exportedPlugin() const override { return {identifier, jsName, pluginMethods}; }
    bool invokeMethod(const std::string& name, const CallPtr& call) override;
    void load() override;

    void getCurrentPosition(const CallPtr& call);
    void watchPosition(const CallPtr& call);
    void clearWatch(const CallPtr& call);
    void checkPermissions(const CallPtr& call);
    void requestPermissions(const CallPtr& call);

    // The application became active: watches restart their monitoring.
    void appDidBecomeActive();

    // Blocks until the background work queued so far has run (tests).
    void waitForBackgroundWork();

    const std::string identifier = "GeolocationPlugin";
    const std::string jsName = "Geolocation";
    const std::vector<PluginMethodEntry> pluginMethods;

private:
    using Step = std::function<void(GeolocationPlugin&)>;

    void onStrand(Step step);
    // Sends one answer once the strand is left.
    void answerLater(std::function<void()> answer);

    void subscribeToAuthorisationStatus();
    void subscribeToLocationUpdates();
    void registerLocationRequest(const CallPtr& call, bool highAccuracy, const std::optional<std::string>& id);
    // Rejects the call with the services error when location services are off.
    bool checkLocationServices(const CallPtr& call);
    void sendServicesDisabledToEveryCall();
    void answerPermission(const CallPtr& call);
    void handleAuthorisationStatus(ZPHGLOCAuthorisation status);
    void handleAuthorisedStatus();
    void handleRefusedStatus(const GeolocationError& error);
    // The status is undecided: the services check runs off the strand, then
    // every waiting call gets 0007 when the services are off, or the prompt
    // is asked for when it is not up yet. One check at a time; calls that
    // register meanwhile take its outcome.
    void requestAuthorisationInBackground();
    void afterServicesCheck(bool enabled);
    void handleLocationError(const ZPHGLOCLocationError& error);
    void handlePosition(const ZPHGLOCPositionModel& position);
    void handleLocationTimeout();
    void endLocationSubscriptions();
    void stopLocationUpdates();
    void stopLocationUpdatesWhenIdle();

    // Written in the load step, constant afterwards.
    std::shared_ptr<ZPHGLOCManagerWrapper> locationService;
    std::shared_ptr<GeolocationCallbackManager> callbackManager;
    // On the strand, as the fields below.
    std::vector<Cancellable> cancellables;
    Cancellable locationCancellable;
    Cancellable timeoutCancellable;
    bool statusInitialized = false;
    bool locationInitialized = false;
    // The last watch went while one-shot calls waited: updates stop once they are answered.
    bool stopWhenIdle_ = false;
    bool servicesCheckQueued_ = false;
    // A status arrived while the check was under way: its answer is not used.
    bool servicesCheckOutdated_ = false;
    // The prompt was asked for and no status has arrived since.
    bool promptRequested_ = false;

    std::shared_ptr<Strand> strand_ = std::make_shared<Strand>();
    std::unique_ptr<SerialQueue> background_ = std::make_unique<SerialQueue>("geolocation-background");
    WeakSelf<GeolocationPlugin> weakSelf_{this};
};
