// Calls through the runtime: call threads, unknown names, and plugin faults.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/bridge/BridgeRuntime.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

// A plugin whose methods fail in the ways a faulty plugin could.
class FaultyPlugin final : public BridgePlugin {
public:
    // Four methods use the default return kind. watchThrows is declared as a callback method, so
    // it may answer more than once before its final answer.
    ExportedPlugin exportedPlugin() const override {
        return {"FaultyPlugin", "Faulty",
                {{"throws"}, {"throwsOther"}, {"answersThenThrows"}, {"watchThrows", MethodReturnKind::callback}, {"fine"}}};
    }
    // Each name fails in its own way: a std::runtime_error, a thrown int, or an exception after a
    // resolve. "fine" resolves with no data and reports true. Any other name reports false.
    bool invokeMethod(const std::string& name, const CallPtr& call) override {
        if (name == "throws") throw std::runtime_error("broken step");
        if (name == "throwsOther") throw 42;
        if (name == "answersThenThrows") {
            call->resolve({{"value", 1}});
            throw std::runtime_error("after the answer");
        }
        if (name == "watchThrows") {
            call->resolve({{"tick", 1}});
            throw std::runtime_error("watch broke");
        }
        if (name == "fine") {
            call->resolve();
            return true;
        }
        return false;
    }
};

// The runtime gets its events, view controller and web view from the test host, and the faulty
// plugin is added in the constructor before any test runs.
class BridgeRuntimeTest : public ::testing::Test {
protected:
    TestHost test;
    BridgeRuntime runtime{BridgeHost::Parts{test.events, test.viewController, test.webView, {}, {}, {}}};

    BridgeRuntimeTest() { runtime.addPlugin(std::make_unique<FaultyPlugin>()); }

    // Dispatch only queues the call. Waiting for the call threads makes sure every answer is in
    // the sink before it is read.
    std::vector<BridgeCallAnswer> run(const std::string& method) {
        auto [call, sink] = test.makeCall(method);
        EXPECT_EQ(runtime.dispatch("Faulty", call), BridgeRuntime::DispatchResult::queued);
        runtime.waitForCallThreads();
        return sink->answers();
    }
};

// A std::exception's message becomes the rejection text, and anything else becomes "Unexpected
// error". A one-shot call that already resolved gets nothing more from a later throw. A callback
// call keeps its resolve and then gets a final rejection. After each case, "fine" must still get
// exactly one resolve.
TEST_F(BridgeRuntimeTest, AnEscapingErrorFailsOnlyItsCall) {
    struct Case {
        std::string method;
        std::vector<BridgeCallAnswer::Kind> kinds;
        std::string lastMessage;
    } cases[] = {
        {"throws", {BridgeCallAnswer::Kind::rejected}, "broken step"},
        {"throwsOther", {BridgeCallAnswer::Kind::rejected}, "Unexpected error"},
        {"answersThenThrows", {BridgeCallAnswer::Kind::resolved}, ""},
        {"watchThrows", {BridgeCallAnswer::Kind::resolved, BridgeCallAnswer::Kind::rejected}, "watch broke"},
    };
    for (const auto& c : cases) {
        auto answers = run(c.method);
        ASSERT_EQ(answers.size(), c.kinds.size()) << c.method;
        for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i].kind, c.kinds[i]) << c.method;
        EXPECT_TRUE(answers.back().final) << c.method;
        EXPECT_EQ(answers.back().message, c.lastMessage) << c.method;
        // The plugin's call thread goes on serving.
        auto after = run("fine");
        ASSERT_EQ(after.size(), 1u) << c.method;
        EXPECT_EQ(after[0].kind, BridgeCallAnswer::Kind::resolved);
    }
}

// Neither an unexported method name nor an unknown plugin name is queued, and the call gets no
// answer at all.
TEST_F(BridgeRuntimeTest, UnknownNamesAreNotQueued) {
    auto [call, sink] = test.makeCall("noSuchMethod");
    EXPECT_EQ(runtime.dispatch("Faulty", call), BridgeRuntime::DispatchResult::unknownMethod);
    EXPECT_EQ(runtime.dispatch("Nobody", call), BridgeRuntime::DispatchResult::unknownPlugin);
    runtime.waitForCallThreads();
    EXPECT_EQ(sink->count(), 0u);
}

}  // namespace
