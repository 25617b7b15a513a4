// Positions, watches and timeouts of the geolocation plugin.
#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "tests/plugins/device/geolocation/GeolocationTestSupport.h"

namespace {

using Answers = std::vector<std::string>;

class Positions : public GeolocationPluginTest {
protected:
    // Every test here starts already authorised, so position calls reach the device without a
    // prompt.
    Positions() { authorise(); }
};

TEST_F(Positions, AWatchAndAOneShotCallShareOneFix) {
    auto watch = invoke("watchPosition", {{"enableHighAccuracy", true}});
    auto first = invoke("getCurrentPosition");
    // A string is not read as a boolean, so this call asks for low accuracy, and as the latest
    // call it sets the three-kilometre accuracy.
    auto second = invoke("getCurrentPosition", {{"enableHighAccuracy", "yes"}});  // mistyped: false
    EXPECT_EQ(record().desiredAccuracy, kCLLocationAccuracyThreeKilometers);  // the latest call's accuracy
    EXPECT_TRUE(record().updatingLocation);
    // Fix 47 finishes both one-shot calls, so fix 48 reaches only the watch.
    fix(47);
    fix(48);
    EXPECT_EQ(first.answers(), (Answers{"position 47"}));
    EXPECT_EQ(second.answers(), (Answers{"position 47"}));
    EXPECT_EQ(watch.answers(), (Answers{"position 47 open", "position 48 open"}));
    EXPECT_FALSE(retained(first));
    EXPECT_TRUE(retained(watch));
}

TEST_F(Positions, AOneShotCallWhileAWatchHoldsAPositionIsAnsweredAtOnce) {
    auto watch = invoke("watchPosition");
    fix(47);
    // The held fix answers the call at once without asking the platform, and the same position is
    // resent to the watch as a second answer.
    auto now = invoke("getCurrentPosition");
    EXPECT_EQ(now.answers(), (Answers{"position 47"}));
    EXPECT_EQ(watch.answers(), (Answers{"position 47 open", "position 47 open"}));
    EXPECT_EQ(record().singleRequests, 0u);
}

TEST_F(Positions, NoFixWithinTheTimeoutAnswersEveryCallAndEndsTheWatches) {
    auto watch = invoke("watchPosition", {{"timeout", 3000}});
    auto once = invoke("getCurrentPosition", {{"timeout", 2000}});
    // The one-shot call, made last, sets the 2000 ms timer: nothing happens at 1999 ms, and the
    // timeout comes at 2000 ms, not at the watch's 3000.
    advance(1999);
    EXPECT_TRUE(once.answers().empty());
    advance(1);
    EXPECT_EQ(once.answers(), (Answers{"QV-PLUG-GLOC-0010"}));
    // A timeout ends the watch as well: it gets the error kept open, then a final "released", and
    // location updates stop.
    EXPECT_EQ(watch.answers(), (Answers{"QV-PLUG-GLOC-0010 open", "released"}));
    EXPECT_EQ(once.sink->answers()[0].message, "Could not obtain location in time. Try with a higher timeout.");
    EXPECT_FALSE(retained(watch));
    EXPECT_FALSE(record().updatingLocation);
    // The old id is gone: clearing it changes nothing.
    EXPECT_EQ(invoke("clearWatch", {{"id", watch.call->callId()}}).answers(), (Answers{"released"}));
}

TEST_F(Positions, TheLatestCallsTimeoutGovernsTheRestartAndNoneMeansFiveSeconds) {
    auto watch = invoke("watchPosition", {{"timeout", 1000}});
    fix(47);
    advance(1000);  // the fix ended the first timer
    // With no timeout option the timer restarts at 5000 ms. The watch's two answers are fix 47 and
    // its resend, and at 5000 ms the timeout and the release follow as answers three and four.
    auto once = invoke("getCurrentPosition");  // restarts monitoring with 5000 ms
    EXPECT_EQ(once.answers(), (Answers{"position 47"}));
    advance(4999);
    EXPECT_EQ(watch.answers().size(), 2u);
    advance(1);
    EXPECT_EQ(watch.answers().back(), "released");
    EXPECT_EQ(watch.answers()[2], "QV-PLUG-GLOC-0010 open");
}

TEST_F(Positions, APendingOneShotCallIsStillAnsweredWhenTheLastWatchIsCleared) {
    // By the timeout, when no fix comes.
    auto watch = invoke("watchPosition");
    auto once = invoke("getCurrentPosition");
    // Clearing the only watch does not drop the one-shot call still waiting, so its timeout still
    // answers it 5000 ms later.
    EXPECT_EQ(invoke("clearWatch", {{"id", watch.call->callId()}}).answers(), (Answers{"released"}));
    EXPECT_EQ(watch.answers(), (Answers{"released"}));
    advance(5000);
    EXPECT_EQ(once.answers(), (Answers{"QV-PLUG-GLOC-0010"}));

    // By the next fix.
    auto watch2 = invoke("watchPosition");
    auto pending = invoke("getCurrentPosition");
    invoke("clearWatch", {{"id", watch2.call->callId()}});
    // Updates keep running after the last watch is cleared, because a one-shot call still waits
    // for a fix.
    EXPECT_TRUE(record().updatingLocation);
    fix(47);
    EXPECT_EQ(pending.answers(), (Answers{"position 47"}));
    // Nothing waits any more: the updates stop.
    EXPECT_FALSE(record().updatingLocation);
}

TEST_F(Positions, ClearWatchEndsOneWatchAndTheLastStopsMonitoring) {
    auto a = invoke("watchPosition");
    auto b = invoke("watchPosition");
    // An unknown string id is simply released, while a missing id or a non-string id is rejected
    // with the clearWatch input error.
    EXPECT_EQ(invoke("clearWatch", {{"id", "no such watch"}}).answers(), (Answers{"released"}));
    EXPECT_EQ(invoke("clearWatch").answers(), (Answers{"QV-PLUG-GLOC-0006"}));
    EXPECT_EQ(invoke("clearWatch", {{"id", 7}}).sink->single().message, "The 'clearWatch' input parameters aren't valid.");
    invoke("clearWatch", {{"id", a.call->callId()}});
    // Watch `b` still needs updates, so clearing `a` leaves monitoring on.
    EXPECT_TRUE(record().updatingLocation);
    fix(47);
    invoke("clearWatch", {{"id", b.call->callId()}});
    EXPECT_FALSE(record().updatingLocation);
    EXPECT_EQ(a.answers(), (Answers{"released"}));
    EXPECT_EQ(b.answers(), (Answers{"position 47 open", "released"}));

    // A later watch subscribes again.
    auto c = invoke("watchPosition");
    // The new watch gets fix 48 because monitoring was started again for it.
    fix(48);
    EXPECT_EQ(c.answers(), (Answers{"position 48 open"}));
}

TEST_F(Positions, AfterALocationErrorWatchesGetTheNextFix) {
    auto watch = invoke("watchPosition");
    auto once = invoke("getCurrentPosition");
    // The plugin's log lines go to stderr, so they are captured around the error report to be
    // compared below.
    testing::internal::CaptureStderr();
    device->reportError(CLError{CLErrorCode::locationUnknown, "no signal"});
    auto printed = testing::internal::GetCapturedStderr();
    fix(47);
    // The location error rejects and finishes the one-shot call, but the watch is kept open and
    // gets the next fix.
    EXPECT_EQ(once.answers(), (Answers{"QV-PLUG-GLOC-0002"}));
    EXPECT_EQ(watch.answers(), (Answers{"QV-PLUG-GLOC-0002 open", "position 47 open"}));
    EXPECT_EQ(printed,
              "An error was found while retrieving the location: locationUnavailable\n"
              "Location unavailable (likely due to backgrounding). Keeping watch callbacks alive.\n");
    // An empty list of fixes is the same failure.
    device->reportLocations({});
    // After the empty report, the watch still receives the following fix.
    fix(48);
    EXPECT_EQ(watch.answers().back(), "position 48 open");
}

TEST_F(Positions, BecomingActiveRestartsTheWatchesWithNewPositionsOnly) {
    auto watch = invoke("watchPosition");
    fix(47);
    testing::internal::CaptureStderr();
    // On becoming active, monitoring restarts, and the held fix 47 is not resent, so the watch
    // sees only fix 48 next.
    NotificationCenter::defaultCenter().post(UIApplicationDidBecomeActiveNotification);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "App became active. Restarting location monitoring for watch callbacks.\n");
    EXPECT_TRUE(record().updatingLocation);
    fix(48);
    EXPECT_EQ(watch.answers(), (Answers{"position 47 open", "position 48 open"}));
}

TEST_F(Positions, ACallMadeInAnswerToAResultWaitsForTheNextOne) {
    // The web application asks again from inside its answer: the new call is
    // kept, not removed with the calls that were answered.
    auto [retry, retrySink] = host.makeCall("getCurrentPosition");
    auto reasking = std::make_shared<ActingSink>();
    auto first = std::make_shared<BridgeCall>("first", "getCurrentPosition", BridgeObject{}, reasking);
    // This call is made from inside `first`'s answer, while the plugin is still delivering fix 47.
    reasking->action = [&, call = retry] { plugin->invokeMethod("getCurrentPosition", call); };
    invokeWith("getCurrentPosition", first);
    fix(47);
    EXPECT_TRUE(first->isFinished());
    // `retry` got nothing from fix 47 but is still held by the host, waiting for the next result.
    EXPECT_TRUE(retrySink->answers().empty());
    EXPECT_TRUE(host.host->retainedCall(retry->callId()));
    fix(48);
    // Fix 48 then answers `retry` as an ordinary one-shot call.
    EXPECT_EQ(TestCall({retry, retrySink}).answers(), (Answers{"position 48"}));
}

TEST_F(Positions, AWatchMadeInAnswerToATimeoutLivesOn) {
    auto [renewed, renewedSink] = host.makeCall("watchPosition");
    auto rewatching = std::make_shared<ActingSink>();
    auto old = std::make_shared<BridgeCall>("old", "watchPosition", BridgeObject{{"timeout", 100}}, rewatching);
    // Only the timeout rejection triggers the renewal, so any earlier answer to `old` leaves the
    // action in place.
    rewatching->matches = [](const BridgeCallAnswer& answer) { return answer.code == "QV-PLUG-GLOC-0010"; };
    rewatching->action = [&, call = renewed] { invokeWith("watchPosition", call); };
    invokeWith("watchPosition", old);
    advance(100);
    // The timeout finishes `old`, yet the watch added from its answer is not swept out and gets
    // fix 47.
    EXPECT_TRUE(old->isFinished());
    fix(47);
    EXPECT_EQ(TestCall({renewed, renewedSink}).answers(), (Answers{"position 47 open"}));
}

}  // namespace
