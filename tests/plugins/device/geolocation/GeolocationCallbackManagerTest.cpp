/*
 * Exercises the callback manager, which keeps bridge calls in three groups: permission requests,
 * one-shot location calls and watches. It sends each result or error only to the groups it belongs
 * to. The fixture builds the manager on a test host with a dispatcher that runs each answer at
 * once. So answers reach the sinks inside `sendResult` and `sendError`, and a sink that adds a
 * call does so while the manager is still answering. The tests cover such re-entrant adds, group
 * isolation, answering all permission requests together, clearing without an answer of its own,
 * and the code and message of each `GeolocationError` case.
 */
#include <gtest/gtest.h>

#include "plugins/device/geolocation/GeolocationCallbackManager.h"
#include "tests/plugins/device/geolocation/GeolocationTestSupport.h"

namespace {

using Answers = std::vector<std::string>;

// A manager whose answers go out at once, as they would once the strand is left.
class CallbackManagerTest : public ::testing::Test {
protected:
    TestHost host;
    // The dispatcher calls each answer immediately, so expectations can read the sinks right after
    // a send returns.
    GeolocationCallbackManager manager{host.host.get(), [](std::function<void()> answer) { answer(); }};

    // Any kind other than "permission" or "once" is registered as a watch, keyed by the call's own
    // id, which `clearWatchCallback` later takes.
    TestCall add(const std::string& kind, BridgeObject options = {}) {
        auto [call, sink] = host.makeCall(kind, std::move(options));
        if (kind == "permission") manager.addRequestPermissionsCallback(call);
        else if (kind == "once") manager.addLocationCallback(call);
        else {
            // Watches are kept open before they are added, as the runtime does, so their answers
            // show as " open" until the final "released".
            call->setKeepOpen(true);
            manager.addWatchCallback(call, call->callId());
        }
        return {call, sink};
    }
    static GeolocationCallbackResult position() {
        return GeolocationCallbackResult::success({{"coords", BridgeObject{{"latitude", 1.0}}}});
    }
};

TEST_F(CallbackManagerTest, ACallAddedWhileAnswersAreOutIsKeptForTheNextResult) {
    auto [late, lateSink] = host.makeCall("once");
    auto adding = std::make_shared<ActingSink>();
    auto first = std::make_shared<BridgeCall>("first", "getCurrentPosition", BridgeObject{}, adding);
    // The action runs while `first` is being answered, so `late` is added in the middle of the
    // send that finishes `first`.
    adding->action = [&, call = late] { manager.addLocationCallback(call); };
    manager.addLocationCallback(first);
    manager.sendResult(position());
    EXPECT_TRUE(first->isFinished());
    // A count of 1 means `first` was removed after its answer and `late` was kept rather than
    // swept out with it.
    EXPECT_EQ(manager.locationCount(), 1u);
    EXPECT_TRUE(host.host->retainedCall(late->callId()));
    manager.sendResult(position());
    // Only the second result reaches `late`, because it was added after the first result went out.
    EXPECT_EQ(TestCall({late, lateSink}).answers(), (Answers{"position 1"}));
}

TEST_F(CallbackManagerTest, ResultsReachTheirGroupsOnly) {
    auto permission = add("permission");
    auto once = add("once", {{"timeout", 250}});
    auto watch = add("watch");
    // The reported timeout follows the most recently added call: the once call's 250 is replaced
    // by the watch's absent timeout.
    EXPECT_EQ(manager.timeout(), std::nullopt);  // the watch, added last, had none
    manager.sendResult(position());
    manager.sendError(GeolocationError(GeolocationError::Case::positionUnavailable));
    manager.sendError(GeolocationError(GeolocationError::Case::timeout));
    EXPECT_TRUE(permission.answers().empty());
    EXPECT_EQ(once.answers(), (Answers{"position 1"}));
    // The watch gets both errors kept open, then a final empty resolve after the timeout error,
    // because a timeout ends watches and an unavailable position does not.
    EXPECT_EQ(watch.answers(),
              (Answers{"position 1 open", "QV-PLUG-GLOC-0002 open", "QV-PLUG-GLOC-0010 open", "released"}));
    EXPECT_EQ(manager.watchCount(), 0u);

    // Unlike `sendResult` and `sendError`, this reaches the permission group too, and empties it.
    manager.sendResultToEveryCall(
        GeolocationCallbackResult::error(GeolocationError(GeolocationError::Case::locationServicesDisabled)));
    EXPECT_EQ(permission.answers(), (Answers{"QV-PLUG-GLOC-0007"}));
    EXPECT_EQ(manager.requestPermissionsCount(), 0u);
}

TEST_F(CallbackManagerTest, PermissionRequestsAreAnsweredTogetherThenDropped) {
    auto a = add("permission");
    auto b = add("permission");
    manager.sendRequestPermissionsSuccess("granted");
    EXPECT_EQ(a.answers(), (Answers{"granted"}));
    EXPECT_EQ(b.answers(), (Answers{"granted"}));
    EXPECT_EQ(manager.requestPermissionsCount(), 0u);
    // Answering a permission request also lets go of the host's hold on the call.
    EXPECT_FALSE(host.host->retainedCall(a.call->callId()));
}

TEST_F(CallbackManagerTest, ClearingDropsWithoutAnAnswerOfItsOwn) {
    auto once = add("once", {{"timeout", 250}});
    EXPECT_EQ(manager.timeout(), 250);
    auto watch = add("watch");
    // An id that matches no watch is ignored: nothing is answered and nothing else is removed.
    manager.clearWatchCallback("unknown");
    manager.clearWatchCallback(watch.call->callId());
    manager.clearLocationCallbacks();
    // Clearing ends each call with an empty final resolve, not with a rejection.
    EXPECT_EQ(watch.answers(), (Answers{"released"}));
    EXPECT_EQ(once.answers(), (Answers{"released"}));
}

TEST(GeolocationError, CodesAndMessages) {
    const std::vector<std::tuple<GeolocationError::Case, std::string, std::string>> cases{
        {GeolocationError::Case::positionUnavailable, "QV-PLUG-GLOC-0002", "There was an error trying to obtain the location."},
        {GeolocationError::Case::permissionDenied, "QV-PLUG-GLOC-0003", "Location permission request was denied."},
        {GeolocationError::Case::badInputOfClearWatch, "QV-PLUG-GLOC-0006", "The 'clearWatch' input parameters aren't valid."},
        {GeolocationError::Case::locationServicesDisabled, "QV-PLUG-GLOC-0007", "Location services are not enabled."},
        {GeolocationError::Case::permissionRestricted, "QV-PLUG-GLOC-0008",
         "Application's use of location services was restricted."},
        {GeolocationError::Case::timeout, "QV-PLUG-GLOC-0010", "Could not obtain location in time. Try with a higher timeout."},
    };
    // Each case checks that the enum value maps to both its fixed code and its message.
    for (const auto& [errorCase, code, message] : cases) {
        GeolocationError error(errorCase);
        EXPECT_EQ(error.code(), code);
        EXPECT_EQ(error.message(), message);
    }
}

}  // namespace
