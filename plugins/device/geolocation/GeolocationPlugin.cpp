/*
 * Serves the web application's geolocation calls. Each method posts its work onto the plugin's
 * strand, where the plugin's state and the callback manager live. Library callbacks for the
 * status, positions, errors and timeouts are posted back onto that strand through a weak handle,
 * so they are ignored once the plugin is gone. Answers are queued with the strand's afterward, so
 * they run after the current step ends. Subscriptions start lazily, behind the statusInitialized
 * and locationInitialized flags. Location updates stop when stopWhenIdle_ is set and no call is
 * left waiting.
 */
#include "plugins/device/geolocation/GeolocationPlugin.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"
#include "platform/ui/Application.h"
#include "plugins/device/geolocation/GeolocationResults.h"
#include "plugins/device/geolocation/ZPHGeolocationLib/ZPHGLOCServicesValidator.h"

namespace {

// watchPosition is the one callback-kind method, answered again and again; the others are
// promises.
const std::vector<PluginMethod<GeolocationPlugin>>& methodTable() {
    static const std::vector<PluginMethod<GeolocationPlugin>> table{
        {"getCurrentPosition", MethodReturnKind::promise, &GeolocationPlugin::getCurrentPosition},
        {"watchPosition", MethodReturnKind::callback, &GeolocationPlugin::watchPosition},
        {"clearWatch", MethodReturnKind::promise, &GeolocationPlugin::clearWatch},
        {"checkPermissions", MethodReturnKind::promise, &GeolocationPlugin::checkPermissions},
        {"requestPermissions", MethodReturnKind::promise, &GeolocationPlugin::requestPermissions},
    };
    return table;
}

// The plugin's plain console lines go to the process's log (standard error:
// standard output carries the program's transport).
void printLine(std::string_view line) { logLine(LogLevel::info, line); }

}  // namespace

GeolocationPlugin::GeolocationPlugin() : pluginMethods(methodEntries(methodTable())) {}

GeolocationPlugin::GeolocationPlugin(BridgeHost* host, std::string pluginId, std::string pluginName)
    : BridgePlugin(host, std::move(pluginId), std::move(pluginName)), pluginMethods(methodEntries(methodTable())) {}

GeolocationPlugin::~GeolocationPlugin() {
    // The observer goes first, so no notification reaches a plugin that is partly destroyed.
    NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
    background_.reset();  // its work finishes while the plugin is whole
    // The status subscriptions end here, then the position and timeout subscriptions are
    // cancelled.
    cancellables.clear();
    locationCancellable.cancel();
    timeoutCancellable.cancel();
}

bool GeolocationPlugin::invokeMethod(const std::string& name, const CallPtr& call) {
    return invokeFromTable(*this, methodTable(), name, call);
}

void GeolocationPlugin::load() {
    // The strand handle is captured instead of this, so the library's callbacks never hold the
    // plugin itself.
    auto strand = strand_;
    // The location manager calls back on the strand: the library's state lives there too.
    auto manager = CLLocationManager::make([strand](std::function<void()> work) { strand->post(std::move(work)); });
    // Until load runs, locationService and callbackManager are null, which is why the steps below
    // check them.
    locationService = ZPHGLOCManagerWrapper::make(manager, std::make_shared<ZPHGLOCServicesValidator>());
    callbackManager = std::make_shared<GeolocationCallbackManager>(
        host(), [strand](std::function<void()> answer) { strand->afterward(std::move(answer)); });
    auto self = weakSelf_.handle();
    NotificationCenter::defaultCenter().addObserver(
        static_cast<const void*>(this), UIApplicationDidBecomeActiveNotification, [self](const Notification&) {
            // A notification that arrives after the plugin is gone finds no plugin and does
            // nothing.
            if (auto* plugin = self.lock()) plugin->appDidBecomeActive();
        });
}

void GeolocationPlugin::onStrand(Step step) {
    strand_->dispatch([self = weakSelf_.handle(), step = std::move(step)] {
        // Every step runs only while the weak handle still resolves to the plugin.
        if (auto* plugin = self.lock()) step(*plugin);
    });
}

void GeolocationPlugin::answerLater(std::function<void()> answer) { strand_->afterward(std::move(answer)); }

// Blocks the caller until background_ has no work left.
void GeolocationPlugin::waitForBackgroundWork() { background_->waitIdle(); }

// MARK: - Methods

void GeolocationPlugin::getCurrentPosition(const CallPtr& call) {
    onStrand([call](GeolocationPlugin& self) {
        // Both subscriptions come before the request is registered, so the status and the
        // positions have somewhere to arrive. enableHighAccuracy defaults to false.
        self.subscribeToAuthorisationStatus();
        self.subscribeToLocationUpdates();
        self.registerLocationRequest(call, call->boolOption("enableHighAccuracy", false), std::nullopt);
    });
}

void GeolocationPlugin::watchPosition(const CallPtr& call) {
    onStrand([call](GeolocationPlugin& self) {
        std::optional<std::string> id;
        // A call with an empty id carries no id, so it is registered as a one-shot call: answered
        // once, then dropped.
        if (!call->callId().empty()) id = call->callId();
        // clearWatch names a watch by its id alone: a second watch under the
        // id of an open one is refused, and the open one keeps it.
        if (id && self.callbackManager && self.callbackManager->hasWatch(*id)) {
            self.answerLater([call, message = watchIdInUseMessage(*id)] {
                // Closed with the refusal, so the refused call takes no further answers.
                call->setKeepOpen(false);
                call->reject(message);
            });
            return;
        }
        self.subscribeToAuthorisationStatus();
        self.subscribeToLocationUpdates();
        self.registerLocationRequest(call, call->boolOption("enableHighAccuracy", false), id);
    });
}

void GeolocationPlugin::clearWatch(const CallPtr& call) {
    onStrand([call](GeolocationPlugin& self) {
        self.subscribeToAuthorisationStatus();
        self.subscribeToLocationUpdates();
        auto id = call->stringOption("id");
        // A missing "id" is rejected with the badInputOfClearWatch code and message.
        if (!id) {
            GeolocationError error(GeolocationError::Case::badInputOfClearWatch);
            self.answerLater([call, error] { call->reject(error.message(), error.code()); });
            return;
        }
        if (self.callbackManager) {
            self.callbackManager->clearWatchCallback(*id);
            // A one-shot call still waiting sets stopWhenIdle_ instead, and its answer then stops
            // the updates through stopLocationUpdatesWhenIdle.
            if (self.callbackManager->watchCount() == 0) {
                // A one-shot call still waiting keeps the updates for its answer.
                if (self.callbackManager->locationCount() == 0) self.stopLocationUpdates();
                else self.stopWhenIdle_ = true;
            }
        }
        // The call resolves even when the id named no open watch.
        self.answerLater([call] { call->resolve(); });
    });
}

void GeolocationPlugin::checkPermissions(const CallPtr& call) {
    onStrand([call](GeolocationPlugin& self) {
        // With the services off, the call is rejected before the status is read.
        if (!self.checkLocationServices(call)) return;
        self.answerPermission(call);
    });
}

void GeolocationPlugin::requestPermissions(const CallPtr& call) {
    onStrand([call](GeolocationPlugin& self) {
        if (!self.checkLocationServices(call)) return;
        // An undecided call is left for the status handling to answer with "granted" or "denied",
        // or for afterServicesCheck to reject when the services are off.
        if (self.locationService->authorisationStatus() == ZPHGLOCAuthorisation::notDetermined) {
            self.subscribeToAuthorisationStatus();
            self.subscribeToLocationUpdates();
            self.callbackManager->addRequestPermissionsCallback(call);
            // The status may have been undecided for a while: make sure the prompt is up.
            self.requestAuthorisationInBackground();
            return;
        }
        if (!self.checkLocationServices(call)) return;
        self.answerPermission(call);
    });
}

void GeolocationPlugin::appDidBecomeActive() {
    onStrand([](GeolocationPlugin& self) {
        // Nothing restarts unless a watch is open.
        if (!self.callbackManager || self.callbackManager->watchCount() == 0) return;
        printLine("App became active. Restarting location monitoring for watch callbacks.");
        // The subscriptions end before the restart and are made afresh afterwards, the timeout
        // subscription included.
        self.endLocationSubscriptions();
        // The resume starts no timer, and does nothing once the library's timeout has fired.
        self.locationService->stopMonitoringLocation();
        self.locationService->resumeMonitoringLocation();
        self.subscribeToLocationUpdates();
    });
}

// MARK: - Steps on the strand

void GeolocationPlugin::subscribeToAuthorisationStatus() {
    // The flag is only ever set, never cleared, so this subscription is made at most once for the
    // plugin's life.
    if (statusInitialized) return;
    statusInitialized = true;
    if (!locationService) return;
    // The current status arrives during the subscription, on this strand.
    cancellables.push_back(locationService->authorisationStatusPublisher().subscribe(
        [self = weakSelf_.handle()](const ZPHGLOCAuthorisation& status) {
            // Posted rather than handled inline, so handleAuthorisationStatus never runs inside
            // subscribe.
            if (auto* plugin = self.lock())
                plugin->onStrand([status](GeolocationPlugin& p) { p.handleAuthorisationStatus(status); });
        }));
}

void GeolocationPlugin::handleAuthorisationStatus(ZPHGLOCAuthorisation status) {
    // The prompt's answer, or a change in the settings: a prompt asked for
    // before is no longer up, and a services check under way may be outdated.
    promptRequested_ = false;
    if (servicesCheckQueued_) servicesCheckOutdated_ = true;
    switch (status) {
    // An undecided status asks again; a refused one answers the waiting calls with its error; an
    // authorised one starts the work that is waiting.
    case ZPHGLOCAuthorisation::notDetermined: requestAuthorisationInBackground(); break;
    case ZPHGLOCAuthorisation::restricted:
        handleRefusedStatus(GeolocationError(GeolocationError::Case::permissionRestricted));
        break;
    case ZPHGLOCAuthorisation::denied: handleRefusedStatus(GeolocationError(GeolocationError::Case::permissionDenied)); break;
    case ZPHGLOCAuthorisation::authorisedAlways:
    case ZPHGLOCAuthorisation::authorisedWhenInUse: handleAuthorisedStatus(); break;
    }
}

void GeolocationPlugin::subscribeToLocationUpdates() {
    // endLocationSubscriptions and handleLocationError clear this flag, which lets a later call
    // subscribe again.
    if (locationInitialized) return;
    locationInitialized = true;
    if (!locationService) {
        // With no service the flag is still set, and the cancellable stays empty.
        locationCancellable = Cancellable();
        return;
    }
    auto self = weakSelf_.handle();
    // A new subscription replaces the one held before.
    locationCancellable = locationService->currentLocationPublisher()
                              .catchError([self](const ZPHGLOCLocationError& error) {
                                  if (auto* plugin = self.lock())
                                      plugin->onStrand([error](GeolocationPlugin& p) { p.handleLocationError(error); });
                                  // Swapping in an empty stream ends the subscription after the
                                  // failure, and handleLocationError then subscribes again for any
                                  // watches.
                                  return Stream<ZPHGLOCPositionModel>::empty();
                              })
                              .subscribe([self](const ZPHGLOCPositionModel& position) {
                                  if (auto* plugin = self.lock())
                                      plugin->onStrand([position](GeolocationPlugin& p) { p.handlePosition(position); });
                              });
    // The timeout stream is subscribed together with the positions and replaced along with them.
    timeoutCancellable = locationService->locationTimeoutPublisher().subscribe([self](const ZPHGLOCLocationError&) {
        if (auto* plugin = self.lock()) plugin->onStrand([](GeolocationPlugin& p) { p.handleLocationTimeout(); });
    });
}

void GeolocationPlugin::registerLocationRequest(const CallPtr& call, bool highAccuracy,
                                                const std::optional<std::string>& id) {
    subscribeToLocationUpdates();
    if (!locationService || !callbackManager) return;
    // One shared manager: the latest call's accuracy governs all pending work.
    locationService->updateConfiguration(ZPHGLOCConfigurationModel{highAccuracy, std::nullopt});
    if (id) {
        callbackManager->addWatchCallback(call, *id);
        // A new watch cancels a pending stop, so the updates keep running for it.
        stopWhenIdle_ = false;
    } else {
        callbackManager->addLocationCallback(call);
    }
    // For example, a denied status makes sendResult reject every waiting one-shot and watch with
    // code "QV-PLUG-GLOC-0003". The one-shot calls are dropped, while the watches stay open in the
    // map.
    switch (locationService->authorisationStatus()) {
    case ZPHGLOCAuthorisation::authorisedAlways:
    case ZPHGLOCAuthorisation::authorisedWhenInUse: handleAuthorisedStatus(); break;
    case ZPHGLOCAuthorisation::denied:
        callbackManager->sendResult(GeolocationCallbackResult::error(GeolocationError(GeolocationError::Case::permissionDenied)));
        // The updates stop only if a stop was already pending.
        stopLocationUpdatesWhenIdle();
        break;
    case ZPHGLOCAuthorisation::restricted:
        callbackManager->sendResult(
            GeolocationCallbackResult::error(GeolocationError(GeolocationError::Case::permissionRestricted)));
        stopLocationUpdatesWhenIdle();
        break;
    case ZPHGLOCAuthorisation::notDetermined:
        // The status will not change by itself: with the services off the
        // call is answered now, else it waits for the prompt's answer.
        requestAuthorisationInBackground();
        break;
    }
}

bool GeolocationPlugin::checkLocationServices(const CallPtr& call) {
    // True only with a service that reports the services enabled; otherwise the call is rejected
    // now.
    if (locationService && locationService->areLocationServicesEnabled()) return true;
    GeolocationError error(GeolocationError::Case::locationServicesDisabled);
    answerLater([call, error] { call->reject(error.message(), error.code()); });
    return false;
}

void GeolocationPlugin::sendServicesDisabledToEveryCall() {
    if (!callbackManager) return;
    GeolocationError error(GeolocationError::Case::locationServicesDisabled);
    // The permission requests are rejected here too, not only the location calls.
    callbackManager->sendResultToEveryCall(GeolocationCallbackResult::error(error));
    stopLocationUpdatesWhenIdle();
}

void GeolocationPlugin::answerPermission(const CallPtr& call) {
    // "prompt" is the answer when there is no service.
    auto word = locationService ? permissionWord(locationService->authorisationStatus()) : "prompt";
    answerLater([call, word] { call->resolve(permissionResult(word)); });
}

void GeolocationPlugin::handleAuthorisedStatus() {
    if (!callbackManager) return;
    // The counts are read up front; answering the permission requests empties only their own list.
    const auto permissionRequests = callbackManager->requestPermissionsCount();
    const auto oneShots = callbackManager->locationCount();
    const auto watches = callbackManager->watchCount();
    if (permissionRequests > 0) callbackManager->sendRequestPermissionsSuccess("granted");
    // The timeout comes from the last one-shot call or watch added.
    ZPHGLOCRequestOptionsModel options(callbackManager->timeout());
    // A single request serves the one-shot calls, and monitoring serves the watches; both start
    // when both kinds wait.
    if (oneShots > 0) locationService->requestSingleLocation(options);
    if (watches > 0) locationService->startMonitoringLocation(options);
}

void GeolocationPlugin::handleRefusedStatus(const GeolocationError& error) {
    if (!callbackManager) return;
    const auto permissionRequests = callbackManager->requestPermissionsCount();
    const auto oneShots = callbackManager->locationCount();
    const auto watches = callbackManager->watchCount();
    // Permission requests resolve with "denied" rather than being rejected. The location calls get
    // the error through sendError, which keeps the watches open for any error except a timeout.
    if (permissionRequests > 0) callbackManager->sendRequestPermissionsSuccess("denied");
    if (oneShots > 0 || watches > 0) {
        callbackManager->sendError(error);
        stopLocationUpdatesWhenIdle();
    }
}

void GeolocationPlugin::requestAuthorisationInBackground() {
    // One check at a time; afterServicesCheck clears the flag.
    if (!locationService || servicesCheckQueued_) return;
    servicesCheckQueued_ = true;
    background_->async([self = weakSelf_.handle()] {
        auto* plugin = self.lock();
        if (!plugin) return;
        // The services check may take its time on a device: it runs here, off the strand.
        const bool enabled = plugin->locationService->areLocationServicesEnabled();
        // The result goes back onto the strand, where the plugin's state may be touched again.
        plugin->onStrand([enabled](GeolocationPlugin& p) { p.afterServicesCheck(enabled); });
    });
}

void GeolocationPlugin::afterServicesCheck(bool enabled) {
    servicesCheckQueued_ = false;
    // Set by handleAuthorisationStatus when the status changed while this check was queued.
    const bool outdated = std::exchange(servicesCheckOutdated_, false);
    // Decided meanwhile: the status handling has answered the waiting calls.
    if (locationService->authorisationStatus() != ZPHGLOCAuthorisation::notDetermined) return;
    if (outdated) {
        requestAuthorisationInBackground();  // the switch may have moved since the check read it
        return;
    }
    if (!enabled) {
        // Every waiting call, permission requests included, is rejected with
        // locationServicesDisabled.
        sendServicesDisabledToEveryCall();
        return;
    }
    // Asked once per undecided status: a second request would not bring up a second prompt.
    if (promptRequested_) return;
    // handleAuthorisationStatus clears this flag, so the next undecided status may ask again.
    promptRequested_ = true;
    locationService->requestAuthorisation(ZPHGLOCAuthorisationRequestType::whenInUse);
}

void GeolocationPlugin::handleLocationError(const ZPHGLOCLocationError& error) {
    printLine("An error was found while retrieving the location: " + error.caseName());
    if (error.errorCase() == ZPHGLOCLocationError::Case::locationUnavailable)
        printLine("Location unavailable (likely due to backgrounding). Keeping watch callbacks alive.");
    // Every waiting one-shot and watch gets positionUnavailable; the watches stay open.
    if (callbackManager)
        callbackManager->sendResult(GeolocationCallbackResult::error(GeolocationError(GeolocationError::Case::positionUnavailable)));
    // The position subscription ended with the failure. Watches that stay
    // subscribe again at once, so the next fix reaches them.
    locationCancellable = Cancellable();
    // With no watch left, no position subscription remains until the next method call makes one.
    locationInitialized = false;
    if (callbackManager && callbackManager->watchCount() > 0) subscribeToLocationUpdates();
    stopLocationUpdatesWhenIdle();
}

void GeolocationPlugin::handlePosition(const ZPHGLOCPositionModel& position) {
    if (!callbackManager) return;
    // Each position answers all the one-shot calls, which are then dropped, and every watch, which
    // stays open.
    callbackManager->sendResult(GeolocationCallbackResult::success(positionResult(position)));
    stopLocationUpdatesWhenIdle();
}

void GeolocationPlugin::handleLocationTimeout() {
    if (!callbackManager) return;
    // A timeout ends the one-shot calls and the watches it reached.
    callbackManager->sendError(GeolocationError(GeolocationError::Case::timeout));
    stopLocationUpdatesWhenIdle();
}

void GeolocationPlugin::endLocationSubscriptions() {
    locationCancellable = Cancellable();
    timeoutCancellable = Cancellable();
    // Cleared so the next subscribeToLocationUpdates subscribes again.
    locationInitialized = false;
}

void GeolocationPlugin::stopLocationUpdates() {
    // Any pending stop is cleared, since the stop happens here.
    stopWhenIdle_ = false;
    if (locationService) locationService->stopMonitoringLocation();
    endLocationSubscriptions();
}

void GeolocationPlugin::stopLocationUpdatesWhenIdle() {
    // For example, clearWatch removes the last watch while one getCurrentPosition call waits,
    // which sets stopWhenIdle_. Its position then drops the one-shot call, both counts reach 0,
    // and the updates stop.
    if (stopWhenIdle_ && callbackManager->watchCount() == 0 && callbackManager->locationCount() == 0)
        stopLocationUpdates();
}
