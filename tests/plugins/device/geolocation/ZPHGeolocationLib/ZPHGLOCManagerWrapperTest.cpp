/*
 * Tests the wrapper that sits between a `CLLocationManager` and three publishers: positions,
 * timeouts and authorisation statuses. The fixture gives a fresh device to a manager whose
 * dispatcher runs work at once, so every report is handled before its call returns. The fixture
 * subscribes to positions and timeouts and writes to `log` what they deliver. A parameterised
 * table of timer cases runs start, stop, resume, fixes and clock advances, then checks the log. It
 * also checks that the wrapper's flag and both of the manager's update flags agree. Further tests
 * cover resending on a single request, a new subscriber, an empty report, headings joined to
 * fixes, statuses and configuration.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/location/LocationDevice.h"
#include "plugins/device/geolocation/ZPHGeolocationLib/ZPHGLOCManagerWrapper.h"
#include "plugins/device/geolocation/ZPHGeolocationLib/ZPHGLOCServicesValidator.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

// Every fix heads at 90 degrees and is stamped in seconds, 1 by default.
CLLocation fixAt(double latitude, double seconds = 1) {
    CLLocation fix;
    fix.coordinate = {latitude, 8.5};
    fix.course = 90;
    fix.timestamp = seconds;
    return fix;
}

// A wrapper over a manager of its own device that calls back at once, with
// one subscriber to positions and timeouts writing what it gets to `log`.
class WrapperTest : public ::testing::Test {
public:  // the table's scripts drive it
    ManualClockScope clock;
    std::shared_ptr<LocationDevice> device = std::make_shared<LocationDevice>();
    std::shared_ptr<CLLocationManager> manager =
        CLLocationManager::make([](std::function<void()> work) { work(); }, device);
    std::shared_ptr<ZPHGLOCManagerWrapper> wrapper =
        ZPHGLOCManagerWrapper::make(manager, std::make_shared<ZPHGLOCServicesValidator>());
    std::vector<std::string> log;
    // Assigning a new subscription to this field replaces the one it held, as `subscribePositions`
    // does when called again.
    Cancellable positions;
    Cancellable timeouts;

    WrapperTest() {
        subscribePositions();
        timeouts = wrapper->locationTimeoutPublisher().subscribe(
            [this](const ZPHGLOCLocationError& error) { log.push_back(error.caseName()); });
    }
    // Failures of the position stream are logged as "failed " followed by the error's case name.
    void subscribePositions() {
        positions = wrapper->currentLocationPublisher().subscribe(
            [this](const ZPHGLOCPositionModel& p) { log.push_back("position " + std::to_string(int(p.latitude))); },
            [this](const ZPHGLOCLocationError& error) { log.push_back("failed " + error.caseName()); });
    }
    void fix(double latitude) { device->reportLocations({fixAt(latitude)}); }
    void advance(int ms) { clock.advance(std::chrono::milliseconds(ms)); }
};

struct TimerCase {
    const char* name;
    std::function<void(WrapperTest&)> script;
    std::vector<std::string> log;
    // One flag covers the wrapper and both manager flags, because location and heading updates
    // start and stop together.
    bool monitoringAfter;
};

class TimerRules : public WrapperTest, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(TimerRules, FollowTheTimerTable) {
    GetParam().script(*this);
    EXPECT_EQ(log, GetParam().log);
    EXPECT_EQ(wrapper->isMonitoringLocation(), GetParam().monitoringAfter);
    EXPECT_EQ(manager->record().updatingLocation, GetParam().monitoringAfter);
    EXPECT_EQ(manager->record().updatingHeading, GetParam().monitoringAfter);
}

// A default-constructed options model has a 5000 ms timeout.
const ZPHGLOCRequestOptionsModel fiveSeconds{};  // an absent timeout is 5000 ms

INSTANTIATE_TEST_SUITE_P(
    Wrapper, TimerRules,
    ::testing::Values(
        TimerCase{"AFixBeforeTheDelayCancelsTheTimer",
                  [](WrapperTest& t) {
                      t.wrapper->startMonitoringLocation(fiveSeconds);
                      t.advance(4000);
                      // The fix at 4000 ms cancels the 5000 ms timer, so 10 more seconds bring no
                      // timeout and monitoring stays on.
                      t.fix(1);
                      t.advance(10000);
                  },
                  {"position 1"}, true},
        TimerCase{"WithoutAFixTheTimeoutComesAfterTheDelayAndMonitoringStops",
                  [](WrapperTest& t) {
                      t.wrapper->startMonitoringLocation(fiveSeconds);
                      t.advance(4999);
                      // The marker shows that the timeout fires at exactly 5000 ms, and no second
                      // one comes later.
                      t.log.push_back("4999 ms");
                      t.advance(1);
                      t.advance(10000);
                  },
                  {"4999 ms", "timeout"}, false},
        TimerCase{"ARestartReplacesTheTimer",
                  [](WrapperTest& t) {
                      t.wrapper->startMonitoringLocation(fiveSeconds);
                      t.advance(3000);
                      // The restart at 3000 ms replaces the first timer. Only one timeout is
                      // logged, 1000 ms after the restart, before the old one's 5000 ms.
                      t.wrapper->startMonitoringLocation(ZPHGLOCRequestOptionsModel(1000));
                      t.advance(999);
                      t.log.push_back("999 ms");
                      t.advance(10000);
                  },
                  {"999 ms", "timeout"}, false},
        TimerCase{"AFixAfterTheTimerFiredIsIgnoredUntilTheNextStart",
                  [](WrapperTest& t) {
                      t.wrapper->startMonitoringLocation(ZPHGLOCRequestOptionsModel(1000));
                      t.advance(1000);
                      // Fix 1 comes after the timeout and is not published. After the single
                      // request, fix 2 is published, yet monitoring stays off.
                      t.fix(1);
                      t.wrapper->requestSingleLocation(fiveSeconds);
                      t.fix(2);
                  },
                  {"timeout", "position 2"}, false},
        TimerCase{"ResumeAfterTheTimerFiredDoesNothing",
                  [](WrapperTest& t) {
                      t.wrapper->startMonitoringLocation(ZPHGLOCRequestOptionsModel(1000));
                      t.advance(1000);
                      // A timeout leaves nothing to resume, so updates stay off.
                      t.wrapper->resumeMonitoringLocation();
                  },
                  {"timeout"}, false},
        TimerCase{"ResumeAfterAPlainStopRestartsUpdatesWithoutATimer",
                  [](WrapperTest& t) {
                      t.wrapper->startMonitoringLocation(ZPHGLOCRequestOptionsModel(1000));
                      t.fix(1);
                      t.wrapper->stopMonitoringLocation();
                      t.wrapper->resumeMonitoringLocation();
                      // A resume after a plain stop turns updates back on with no timer, so 10
                      // seconds pass without a timeout.
                      EXPECT_FALSE(t.wrapper->isTimeoutTimerRunning());
                      t.advance(10000);
                  },
                  {"position 1"}, true},
        TimerCase{"AFailureCancelsTheTimer",
                  [](WrapperTest& t) {
                      t.wrapper->startMonitoringLocation(ZPHGLOCRequestOptionsModel(1000));
                      // The failure cancels the timer but leaves updates on.
                      t.device->reportError(CLError{CLErrorCode::network, "offline"});
                      t.advance(10000);
                  },
                  {"failed locationUnavailable"}, true},
        TimerCase{"AStopLeavesTheTimerRunning",
                  [](WrapperTest& t) {
                      t.wrapper->startMonitoringLocation(ZPHGLOCRequestOptionsModel(1000));
                      // Stopping does not cancel the timer, so its timeout still arrives at 1000
                      // ms.
                      t.wrapper->stopMonitoringLocation();
                      t.advance(1000);
                  },
                  {"timeout"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WrapperTest, ASingleRequestWhileMonitoringResendsTheCurrentPositionAtOnce) {
    wrapper->startMonitoringLocation(fiveSeconds);
    // Before the first fix a single request asks the platform and starts a timer.
    wrapper->requestSingleLocation(ZPHGLOCRequestOptionsModel(2000));
    EXPECT_EQ(manager->record().singleRequests, 1u);
    fix(1);
    // With fix 1 held while monitoring, the request republishes it without asking the platform,
    // and leaves no timer running.
    wrapper->requestSingleLocation(fiveSeconds);
    EXPECT_EQ(manager->record().singleRequests, 1u);
    EXPECT_FALSE(wrapper->isTimeoutTimerRunning());
    EXPECT_EQ(log, (std::vector<std::string>{"position 1", "position 1"}));

    // Outside monitoring it asks the platform again.
    wrapper->stopMonitoringLocation();
    // After the stop, the request asks the platform again and starts a timer, even though fix 1 is
    // still held.
    wrapper->requestSingleLocation(fiveSeconds);
    EXPECT_EQ(manager->record().singleRequests, 2u);
    EXPECT_TRUE(wrapper->isTimeoutTimerRunning());
}

TEST_F(WrapperTest, ANewSubscriberSkipsTheCurrentPositionButGetsItsResend) {
    wrapper->startMonitoringLocation(fiveSeconds);
    fix(1);
    log.clear();
    // The new subscriber is not given the held fix on subscribing; only the resend from the next
    // request reaches it.
    subscribePositions();  // replaces the first subscriber
    EXPECT_TRUE(log.empty());
    wrapper->requestSingleLocation(fiveSeconds);
    EXPECT_EQ(log, (std::vector<std::string>{"position 1"}));
}

TEST_F(WrapperTest, AnEmptyListOfLocationsFailsTheStreamOnce) {
    wrapper->startMonitoringLocation(fiveSeconds);
    fix(1);
    // The empty report clears the held position and fails the stream. Fix 2 is then not logged,
    // because the failed subscription gets nothing more.
    device->reportLocations({});
    EXPECT_FALSE(wrapper->currentLocation());
    fix(2);
    EXPECT_EQ(log, (std::vector<std::string>{"position 1", "failed locationUnavailable"}));
    // A new subscription gets the fixes after it.
    subscribePositions();
    fix(3);
    EXPECT_EQ(log.back(), "position 3");
}

TEST_F(WrapperTest, HeadingsJoinFixesOnlyWhileMonitoringAndAfterAFix) {
    std::vector<ZPHGLOCPositionModel> seen;
    positions = wrapper->currentLocationPublisher().subscribe([&](const ZPHGLOCPositionModel& p) { seen.push_back(p); });
    wrapper->startMonitoringLocation(fiveSeconds);
    // A heading that arrives before any fix is dropped, so `seen[0]` has no magnetic heading.
    device->reportHeading(CLHeading{10, 20, 5});  // before the first fix: dropped
    fix(1);
    // A true heading of -1 and a NaN accuracy both come out as absent, and only the magnetic 30 is
    // kept.
    device->reportHeading(CLHeading{30, -1, NAN});
    fix(2);
    wrapper->stopMonitoringLocation();
    // After the stop, fix 3 is still published but carries no heading.
    fix(3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[0].magneticHeading);
    EXPECT_EQ(seen[1].magneticHeading, 30);
    EXPECT_FALSE(seen[1].trueHeading);
    EXPECT_FALSE(seen[1].headingAccuracy);
    EXPECT_FALSE(seen[2].magneticHeading);  // outside monitoring
}

TEST_F(WrapperTest, StatusCallbacksPublishEveryTimeAndMapUnknownNumbers) {
    std::vector<ZPHGLOCAuthorisation> statuses;
    Cancellable subscription = wrapper->authorisationStatusPublisher().subscribe(
        [&](const ZPHGLOCAuthorisation& status) { statuses.push_back(status); });
    // The subscription first gets the current status, not determined, then each set status, even a
    // repeat. The unknown value 5 becomes not determined.
    device->setAuthorizationStatus(CLAuthorizationStatus::authorizedWhenInUse);
    device->setAuthorizationStatus(CLAuthorizationStatus::authorizedWhenInUse);
    device->setAuthorizationStatus(static_cast<CLAuthorizationStatus>(5));
    EXPECT_EQ(statuses, (std::vector<ZPHGLOCAuthorisation>{
                            ZPHGLOCAuthorisation::notDetermined, ZPHGLOCAuthorisation::authorisedWhenInUse,
                            ZPHGLOCAuthorisation::authorisedWhenInUse, ZPHGLOCAuthorisation::notDetermined}));
}

TEST_F(WrapperTest, CommandsReachTheManager) {
    // The manager's heading filter starts at 1.
    EXPECT_EQ(manager->headingFilter(), 1);
    manager->setDistanceFilter(25);
    // Without high accuracy the desired accuracy is three kilometres, and an absent distance keeps
    // the distance filter at 25.
    wrapper->updateConfiguration({false, std::nullopt});
    EXPECT_EQ(manager->desiredAccuracy(), kCLLocationAccuracyThreeKilometers);
    EXPECT_EQ(manager->distanceFilter(), 25);  // left as it was
    // High accuracy selects the best accuracy, and a given distance replaces the filter.
    wrapper->updateConfiguration({true, 10.0});
    EXPECT_EQ(manager->desiredAccuracy(), kCLLocationAccuracyBest);
    EXPECT_EQ(manager->distanceFilter(), 10);

    // Both request types reach the manager in the order they were made.
    wrapper->requestAuthorisation(ZPHGLOCAuthorisationRequestType::whenInUse);
    wrapper->requestAuthorisation(ZPHGLOCAuthorisationRequestType::always);
    EXPECT_EQ(manager->record().authorizationRequests,
              (std::vector<CLAuthorizationRequest>{CLAuthorizationRequest::whenInUse, CLAuthorizationRequest::always}));
}

TEST(PositionModel, IsBuiltFromAFix) {
    CLLocation fix = fixAt(47.25, 1700000000.125);
    fix.altitude = 410;
    fix.horizontalAccuracy = 5;
    fix.verticalAccuracy = 3;
    fix.speed = 1.5;
    // The timestamp turns seconds into milliseconds: 1700000000.125 s becomes 1700000000125.0 ms.
    auto position = positionFromLocation(fix, CLHeading{12, 14, 2});
    EXPECT_EQ(position.timestamp, 1700000000125.0);
    EXPECT_EQ(position.latitude, 47.25);
    EXPECT_EQ(position.altitude, 410);
    EXPECT_EQ(position.verticalAccuracy, 3);
    EXPECT_EQ(position.trueHeading, 14);
    // Positions compare by value, heading included: the same fix with no heading is not equal.
    EXPECT_EQ(position, positionFromLocation(fix, CLHeading{12, 14, 2}));
    EXPECT_NE(position, positionFromLocation(fix, std::nullopt));
    EXPECT_EQ(ZPHGLOCRequestOptionsModel().timeout, 5000);
    // The `other` case puts its message into the case name.
    EXPECT_EQ(ZPHGLOCLocationError::other("offline").caseName(), "other(offline)");
}

}  // namespace
