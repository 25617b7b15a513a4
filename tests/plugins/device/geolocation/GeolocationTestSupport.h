#pragma once
// A loaded geolocation plugin on a location device of the test's own, on the
// manual clock. The location manager calls back on the plugin's strand, which
// runs on the test's thread: a report to the device is handled, and its
// answers sent, when the report returns.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/location/LocationDevice.h"
#include "plugins/device/geolocation/GeolocationPlugin.h"
#include "tests/support/BridgeTestSupport.h"

// One answer in short: "position <latitude>", a permission word, "released"
// (an empty final resolve), or the rejection's code; " open" when the call
// stays open.
inline std::string describe(const BridgeCallAnswer& answer) {
    std::string text;
    if (answer.kind == BridgeCallAnswer::Kind::rejected) {
        text = answer.code.value_or("no code");
    } else if (!answer.data) {
        text = "released";
    } else if (auto* coords = findValue(*answer.data, "coords")) {
        text = "position " + std::to_string(static_cast<int>(*coords->find("latitude")->asDouble()));
    } else if (auto* word = findValue(*answer.data, "location")) {
        text = *word->getString();
    } else {
        text = "resolved";
    }
    return answer.final ? text : text + " open";
}

// A sink that, once, does something when an answer arrives that `matches`
// (any, when none is set): the web application acting from its callback.
struct ActingSink final : BridgeCallSink {
    std::function<bool(const BridgeCallAnswer&)> matches;
    std::function<void()> action;
    void deliver(const BridgeCall&, const BridgeCallAnswer& answer) override {
        if (matches && !matches(answer)) return;
        if (auto act = std::exchange(action, nullptr)) act();
    }
};

struct TestCall {
    CallPtr call;
    std::shared_ptr<RecordingSink> sink;

    std::vector<std::string> answers() const {
        std::vector<std::string> out;
        for (const auto& answer : sink->answers()) out.push_back(describe(answer));
        return out;
    }
    BridgeObject lastData() const {
        auto all = sink->answers();
        return all.empty() || !all.back().data ? BridgeObject{} : *all.back().data;
    }
};

class GeolocationPluginTest : public ::testing::Test {
protected:
    ManualClockScope clock;
    std::shared_ptr<LocationDevice> device = std::make_shared<LocationDevice>();
    TestHost host;
    std::unique_ptr<GeolocationPlugin> plugin;

    GeolocationPluginTest() {
        LocationDevice::setCurrent(device);
        plugin = std::make_unique<GeolocationPlugin>(host.host.get(), "GeolocationPlugin", "Geolocation");
        plugin->load();
    }
    ~GeolocationPluginTest() override {
        plugin.reset();
        LocationDevice::setCurrent(nullptr);
    }

    TestCall invoke(const std::string& method, BridgeObject options = {}) {
        auto [call, sink] = host.makeCall(method, std::move(options));
        invokeWith(method, call);
        return {call, sink};
    }
    void invokeWith(const std::string& method, const CallPtr& call) {
        // The runtime keeps calls of callback methods open before the method runs.
        if (method == "watchPosition") call->setKeepOpen(true);
        plugin->invokeMethod(method, call);
        plugin->waitForBackgroundWork();
    }
    void setStatus(CLAuthorizationStatus status) {
        device->setAuthorizationStatus(status);
        plugin->waitForBackgroundWork();
    }
    void authorise() { setStatus(CLAuthorizationStatus::authorizedWhenInUse); }
    void fix(double latitude, double course = -1) {
        CLLocation location;
        location.coordinate = {latitude, 8.5};
        location.course = course;
        location.timestamp = 1700000000;
        device->reportLocations({location});
    }
    void advance(int ms) { clock.advance(std::chrono::milliseconds(ms)); }
    CLLocationManager::Record record() const { return *device->state().manager; }
    bool retained(const TestCall& call) const { return host.host->retainedCall(call.call->callId()) != nullptr; }
};
