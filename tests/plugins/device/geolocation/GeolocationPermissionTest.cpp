// The location permission: checking, asking, and what refusals do to waiting calls.
#include <gtest/gtest.h>

#include "tests/plugins/device/geolocation/GeolocationTestSupport.h"

namespace {

using Answers = std::vector<std::string>;
using Permissions = GeolocationPluginTest;

TEST_F(Permissions, CheckingGivesTheWordForEachStatusAndNeverAsks) {
    const std::vector<std::pair<int, std::string>> cases{
        {0, "prompt"}, {1, "denied"}, {2, "denied"}, {3, "granted"}, {4, "granted"}, {5, "prompt"}};
    for (const auto& [status, word] : cases) {
        setStatus(static_cast<CLAuthorizationStatus>(status));
        EXPECT_EQ(invoke("checkPermissions").answers(), (Answers{word})) << status;
        // Once decided, asking answers at once with the same word.
        if (word != "prompt") {
            EXPECT_EQ(invoke("requestPermissions").lastData(),
                      (BridgeObject{{"location", word}, {"coarseLocation", word}}))
                << status;
        }
    }
    EXPECT_TRUE(record().authorizationRequests.empty());
}

struct AnswerCase {
    const char* name;
    CLAuthorizationStatus answer;
    std::string word;
};

class PromptAnswers : public GeolocationPluginTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(PromptAnswers, ReachEveryRequestWaitingForThePrompt) {
    auto a = invoke("requestPermissions");
    auto b = invoke("requestPermissions");
    auto c = invoke("requestPermissions");
    EXPECT_TRUE(a.answers().empty());
    EXPECT_EQ(record().authorizationRequests, (std::vector<CLAuthorizationRequest>{CLAuthorizationRequest::whenInUse}));
    // Location results are not theirs: they wait on through a fix and a failure.
    fix(47);
    device->reportError(CLError{CLErrorCode::locationUnknown, "lost"});
    EXPECT_TRUE(b.answers().empty());
    setStatus(GetParam().answer);
    for (const auto& call : {a, b, c}) {
        EXPECT_EQ(call.answers(), (Answers{GetParam().word}));
        EXPECT_FALSE(retained(call));
    }
}

INSTANTIATE_TEST_SUITE_P(Geolocation, PromptAnswers,
                         ::testing::Values(AnswerCase{"Allow", CLAuthorizationStatus::authorizedWhenInUse, "granted"},
                                           AnswerCase{"Deny", CLAuthorizationStatus::denied, "denied"},
                                           AnswerCase{"Restrict", CLAuthorizationStatus::restricted, "denied"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Permissions, WithServicesOffPermissionCallsAreRejectedAndWaitingCallsToo) {
    device->setServicesEnabled(false);
    for (const char* method : {"checkPermissions", "requestPermissions"}) {
        auto call = invoke(method);
        EXPECT_EQ(call.answers(), (Answers{"QV-PLUG-GLOC-0007"})) << method;
        EXPECT_EQ(call.sink->single().message, "Location services are not enabled.");
    }
    // A position request while the status is undecided: the background check
    // finds the services off, asks nothing, and answers every waiting call.
    auto watch = invoke("watchPosition");
    EXPECT_EQ(watch.answers(), (Answers{"QV-PLUG-GLOC-0007 open"}));
    EXPECT_TRUE(record().authorizationRequests.empty());
}

TEST_F(Permissions, WhileTheServicesAreOffEveryPositionCallIsAnsweredAndWatchesWaitForThemToComeBack) {
    // Undecided with the services off: no prompt, and each call in a row is
    // refused (a watch at each result, kept open), not only the first.
    device->setServicesEnabled(false);
    auto first = invoke("getCurrentPosition", {{"timeout", 100}});
    auto watch = invoke("watchPosition");
    auto second = invoke("getCurrentPosition", {{"timeout", 100}});
    advance(100000);
    EXPECT_EQ(first.answers(), (Answers{"QV-PLUG-GLOC-0007"}));
    EXPECT_EQ(second.answers(), (Answers{"QV-PLUG-GLOC-0007"}));
    EXPECT_EQ(watch.answers(), (Answers{"QV-PLUG-GLOC-0007 open", "QV-PLUG-GLOC-0007 open"}));
    EXPECT_TRUE(retained(watch));
    EXPECT_TRUE(record().authorizationRequests.empty());
    // The switch going on is heard like a change of the permission, so the
    // prompt comes up, once, and the calls made since wait for its answer.
    device->setServicesEnabled(true);
    plugin->waitForBackgroundWork();
    auto once = invoke("getCurrentPosition");
    auto asking = invoke("requestPermissions");
    EXPECT_EQ(record().authorizationRequests, (std::vector<CLAuthorizationRequest>{CLAuthorizationRequest::whenInUse}));
    authorise();
    fix(47);
    EXPECT_EQ(asking.answers(), (Answers{"granted"}));
    EXPECT_EQ(once.answers(), (Answers{"position 47"}));
    EXPECT_EQ(watch.answers().back(), "position 47 open");
}

TEST_F(Permissions, ServicesTurnedOffWhileThePromptIsUpRefuseTheWaitingCalls) {
    auto once = invoke("getCurrentPosition");
    auto asking = invoke("requestPermissions");
    EXPECT_EQ(record().authorizationRequests.size(), 1u);
    device->setServicesEnabled(false);
    plugin->waitForBackgroundWork();
    EXPECT_EQ(once.answers(), (Answers{"QV-PLUG-GLOC-0007"}));
    EXPECT_EQ(asking.answers(), (Answers{"QV-PLUG-GLOC-0007"}));
    EXPECT_EQ(invoke("getCurrentPosition").answers(), (Answers{"QV-PLUG-GLOC-0007"}));
}

TEST_F(Permissions, AWatchMadeWhileDeniedStaysOpenAndGetsFixesOnceAllowed) {
    setStatus(CLAuthorizationStatus::denied);
    auto watch = invoke("watchPosition");
    auto once = invoke("getCurrentPosition");
    EXPECT_EQ(once.answers(), (Answers{"QV-PLUG-GLOC-0003"}));
    EXPECT_EQ(once.sink->single().message, "Location permission request was denied.");
    EXPECT_EQ(watch.answers(), (Answers{"QV-PLUG-GLOC-0003 open", "QV-PLUG-GLOC-0003 open"}));
    setStatus(CLAuthorizationStatus::restricted);
    EXPECT_EQ(watch.answers().back(), "QV-PLUG-GLOC-0008 open");
    fix(46);  // the device keeps fixes from a refused app
    EXPECT_EQ(watch.answers().back(), "QV-PLUG-GLOC-0008 open");
    authorise();
    EXPECT_TRUE(record().updatingLocation);
    fix(47);
    EXPECT_EQ(watch.answers().back(), "position 47 open");
    EXPECT_TRUE(retained(watch));
}

TEST_F(Permissions, APositionRequestWhileUndecidedAsksOnceAndWaitsForTheAnswer) {
    auto once = invoke("getCurrentPosition", {{"timeout", 100}});
    invoke("clearWatch", {{"id", "none"}});
    auto again = invoke("getCurrentPosition", {{"timeout", 100}});
    EXPECT_EQ(record().authorizationRequests.size(), 1u);
    advance(1000);  // no timer runs before the status is decided
    EXPECT_TRUE(once.answers().empty());
    EXPECT_TRUE(again.answers().empty());
    authorise();
    EXPECT_EQ(record().singleRequests, 1u);
    fix(47);
    EXPECT_EQ(once.answers(), (Answers{"position 47"}));
    EXPECT_EQ(again.answers(), (Answers{"position 47"}));
    // A change back to undecided asks again.
    setStatus(CLAuthorizationStatus::notDetermined);
    EXPECT_EQ(record().authorizationRequests.size(), 2u);
}

}  // namespace
