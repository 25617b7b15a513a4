/*
 * Tests the simulated location device by driving it through the "sim/" methods and watching what
 * reaches an app's delegate. Each test makes a fresh LocationDevice current, creates a
 * CLLocationManager whose work runs inline, and registers the simulator methods. RecordingDelegate
 * turns each callback into a short line, so a test compares everything the app heard as one list
 * of strings. Each "sim/" call also returns the device's state as a BridgeObject, which the tests
 * check field by field.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/simulator/SimulatorMethods.h"
#include "platform/location/LocationDevice.h"

namespace {

// Writes every callback it hears to `heard`.
class RecordingDelegate final : public CLLocationManagerDelegate {
public:
    std::vector<std::string> heard;
    void locationManagerDidChangeAuthorization(CLLocationManager& manager) override {
        // The status is printed as its integer value, so whenInUse reaches the delegate as "status
        // 4".
        heard.push_back("status " + std::to_string(static_cast<int>(manager.authorizationStatus())));
    }
    void locationManagerDidUpdateLocations(CLLocationManager&, const std::vector<CLLocation>& locations) override {
        std::string line = "fixes";
        // The int conversion truncates toward zero, so 47.5 is heard as "fixes 47", and an empty
        // batch is heard as plain "fixes".
        for (const auto& l : locations) line += " " + std::to_string(int(l.coordinate.latitude));
        heard.push_back(line);
    }
    void locationManagerDidFailWithError(CLLocationManager&, const CLError& error) override {
        heard.push_back("error " + std::to_string(error.code) + " " + error.localizedDescription);
    }
    void locationManagerDidUpdateHeading(CLLocationManager&, const CLHeading& heading) override {
        // A reading given only a magnetic value arrives with trueHeading -1, heard as "heading 12
        // -1".
        heard.push_back("heading " + std::to_string(int(heading.magneticHeading)) + " " +
                        std::to_string(int(heading.trueHeading)));
    }
};

// The program's device, driven through the "sim/" methods.
class LocationSimulatorTest : public ::testing::Test {
protected:
    std::shared_ptr<LocationDevice> device = std::make_shared<LocationDevice>();
    std::shared_ptr<CLLocationManager> manager;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    SimulatorMethods methods;
    SimulatorContext context;

    // The device is made current before the manager is created. The executor given to make runs
    // each piece of work at once, so every callback has landed in `heard` before sim returns.
    LocationSimulatorTest() {
        LocationDevice::setCurrent(device);
        manager = CLLocationManager::make([](std::function<void()> work) { work(); });
        manager->setDelegate(delegate);
        registerSimulatorMethods(methods);
    }
    // Clearing the current device keeps this test's device from reaching the next test.
    ~LocationSimulatorTest() override { LocationDevice::setCurrent(nullptr); }

    // Finds the registered method by name and calls it with the params and the shared context,
    // returning whatever state object the method answers with.
    BridgeObject sim(const std::string& name, const BridgeObject& params) {
        return (*methods.find(name))(params, context);
    }
};

TEST_F(LocationSimulatorTest, ReportsReachTheDelegateAndAnswersShowTheState) {
    manager->requestWhenInUseAuthorization();
    manager->startUpdatingLocation();
    manager->setDesiredAccuracy(kCLLocationAccuracyThreeKilometers);
    manager->requestLocation();

    auto state = sim("sim/locationAuthorisation", {{"status", "whenInUse"}});
    // A numeric status is accepted as it stands and heard as "status 9".
    sim("sim/locationAuthorisation", {{"status", 9}});
    sim("sim/location", {{"latitude", 47.5}, {"longitude", 8.5}});
    sim("sim/location", {{"fixes", BridgeArray{}}});
    sim("sim/location", {{"fixes", BridgeArray{BridgeObject{{"latitude", 1}, {"longitude", 2}},
                                                 BridgeObject{{"latitude", 3}, {"longitude", 4}}}}});
    sim("sim/heading", {{"magnetic", 12}});
    sim("sim/locationError", {{"kind", "unavailable"}, {"message", "no signal"}});
    sim("sim/locationServices", {{"enabled", false}});
    // Repeating the same services setting causes no callback. The last "status 9" in the list
    // comes from the first services call.
    auto last = sim("sim/locationServices", {{"enabled", false}});  // no change: nothing to hear

    // The manager calls above are heard by no one. Each sim call yields one line, except the
    // repeated services call.
    EXPECT_EQ(delegate->heard, (std::vector<std::string>{"status 4", "status 9", "fixes 47", "fixes", "fixes 1 3",
                                                          "heading 12 -1", "error 0 no signal", "status 9"}));
    EXPECT_EQ(state["status"], BridgeValue("whenInUse"));
    // desiredAccuracy is 3000 from kCLLocationAccuracyThreeKilometers. singleRequests is 1 from
    // the one requestLocation, and distanceFilter keeps its default of -1.
    EXPECT_EQ(last, (BridgeObject{{"status", 9},
                                  {"servicesEnabled", false},
                                  {"updating", true},
                                  {"headingUpdating", false},
                                  {"desiredAccuracy", 3000.0},
                                  {"distanceFilter", -1.0},
                                  {"authorisationRequests", BridgeArray{"whenInUse"}},
                                  {"singleRequests", 1}}));
    EXPECT_FALSE(CLLocationManager::locationServicesEnabled());
}

TEST_F(LocationSimulatorTest, AFixTakesThePlatformDefaultsAndTheGivenTimestamp) {
    struct Capture final : CLLocationManagerDelegate {
        CLLocation last;
        void locationManagerDidUpdateLocations(CLLocationManager&, const std::vector<CLLocation>& l) override { last = l.back(); }
    };
    auto capture = std::make_shared<Capture>();
    manager->setDelegate(capture);
    // The timestamp is given in milliseconds: 1700000000500 becomes 1700000000.5 seconds on the
    // fix.
    sim("sim/location", {{"latitude", -33.9}, {"longitude", 151.2}, {"timestamp", 1700000000500.0}});
    EXPECT_EQ(capture->last.timestamp, 1700000000.5);
    // Course, speed and vertical accuracy that are not given default to -1.
    EXPECT_EQ(capture->last.course, -1);
    EXPECT_EQ(capture->last.speed, -1);
    EXPECT_EQ(capture->last.verticalAccuracy, -1);
    // The "accuracy" parameter sets horizontalAccuracy.
    sim("sim/location", {{"latitude", 1}, {"longitude", 2}, {"speed", 3}, {"course", 270}, {"accuracy", 7}});
    EXPECT_EQ(capture->last.speed, 3);
    EXPECT_EQ(capture->last.course, 270);
    EXPECT_EQ(capture->last.horizontalAccuracy, 7);
}

TEST_F(LocationSimulatorTest, AnAppRefusedTheLocationHearsNoFixButEverythingElse) {
    // Status by status: a fix, then a compass reading and a failure.
    const std::vector<std::pair<const char*, bool>> fixHeard{{"notDetermined", true}, {"restricted", false},
                                                             {"denied", false},      {"always", true},
                                                             {"whenInUse", true}};
    // Fixes, even an empty batch, reach the delegate only under notDetermined, always and
    // whenInUse. The heading and the error are heard under every status.
    for (const auto& [status, heard] : fixHeard) {
        sim("sim/locationAuthorisation", {{"status", status}});
        // Cleared after the status change, so that change's own callback is not compared.
        delegate->heard.clear();
        sim("sim/location", {{"latitude", 1}, {"longitude", 2}});
        sim("sim/location", {{"fixes", BridgeArray{}}});
        sim("sim/heading", {{"magnetic", 12}});
        sim("sim/locationError", {{"kind", "unavailable"}, {"message", "no signal"}});
        std::vector<std::string> expected{"heading 12 -1", "error 0 no signal"};
        if (heard) expected.insert(expected.begin(), {"fixes 1", "fixes"});
        EXPECT_EQ(delegate->heard, expected) << status;
    }
}

// A phone with location services off keeps the app's granted status, gives
// no fix and no heading, and fails each request for fixes at once.
TEST_F(LocationSimulatorTest, WithServicesOffNoFixComesAndEveryRequestForOneFailsAtOnce) {
    sim("sim/locationAuthorisation", {{"status", "whenInUse"}});
    // Turning services off leaves the app's granted status in the returned state.
    EXPECT_EQ(sim("sim/locationServices", {{"enabled", false}})["status"], BridgeValue("whenInUse"));
    delegate->heard.clear();
    sim("sim/location", {{"latitude", 1}, {"longitude", 2}});
    sim("sim/heading", {{"magnetic", 12}});
    // Only requestLocation and startUpdatingLocation fail at once with error 1.
    // startUpdatingHeading and stopUpdatingLocation add nothing, which gives exactly two
    // servicesOff lines.
    manager->requestLocation();
    manager->startUpdatingLocation();
    manager->startUpdatingHeading();
    manager->stopUpdatingLocation();
    sim("sim/locationError", {{"kind", "unavailable"}, {"message", "no signal"}});
    const std::string servicesOff = "error 1 The operation couldn't be completed. (kCLErrorDomain error 1.)";
    EXPECT_EQ(delegate->heard, (std::vector<std::string>{servicesOff, servicesOff, "error 0 no signal"}));
    EXPECT_EQ(manager->authorizationStatus(), CLAuthorizationStatus::authorizedWhenInUse);

    delegate->heard.clear();
    // Turning services back on announces the status again, heard as "status 4".
    sim("sim/locationServices", {{"enabled", true}});
    manager->requestLocation();
    sim("sim/location", {{"latitude", 1}, {"longitude", 2}});
    EXPECT_EQ(delegate->heard, (std::vector<std::string>{"status 4", "fixes 1"}));
}

TEST_F(LocationSimulatorTest, BadRequestsAreRefusedAndReportNothing) {
    // The cases, in order: no coordinates, latitude out of range, a non-numeric longitude, a fix
    // without a longitude, an unknown error kind, an unknown status name, a numeric status out of
    // range, and a non-boolean enabled.
    const std::vector<std::pair<std::string, BridgeObject>> cases{
        {"sim/location", {}},
        {"sim/location", {{"latitude", 91}, {"longitude", 0}}},
        {"sim/location", {{"latitude", 0}, {"longitude", "east"}}},
        {"sim/location", {{"fixes", BridgeArray{BridgeObject{{"latitude", 1}}}}}},
        {"sim/locationError", {{"kind", "meteor"}}},
        {"sim/locationAuthorisation", {{"status", "sometimes"}}},
        {"sim/locationAuthorisation", {{"status", 1e12}}},
        {"sim/locationServices", {{"enabled", 1}}},
    };
    for (const auto& [name, params] : cases) EXPECT_THROW(sim(name, params), SimulatorError) << name;
    // A refused request reaches no delegate.
    EXPECT_TRUE(delegate->heard.empty());
}

TEST_F(LocationSimulatorTest, ManagersAndDelegatesThatAreGoneHearNothing) {
    // The manager holds its delegate weakly, so this fix is delivered to no one.
    delegate.reset();  // held weakly by the manager
    sim("sim/location", {{"latitude", 1}, {"longitude", 2}});
    manager.reset();
    // With the manager gone as well, the state shows no manager's settings: updating is false and
    // desiredAccuracy is null.
    auto state = sim("sim/location", {{"latitude", 1}, {"longitude", 2}});
    EXPECT_EQ(state["updating"], BridgeValue(false));
    EXPECT_TRUE(state["desiredAccuracy"].isNull());
}

}  // namespace
