/*
 * Checks BridgeCall's typed option readers and how it sends answers to its sink. An ordinary call
 * answers once; a kept-open call sends non-final answers until a final one; release, end and
 * rejectUnimplemented close a call. callWith wraps options in a call with id "1" and method "m"
 * and a RecordingSink whose answers can be counted. The threaded tests race resolve, setKeepOpen
 * and end on one call, with YieldingSink yielding before it records each delivery. Each time they
 * require exactly one final answer, and that it comes last.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <latch>
#include <limits>
#include <thread>

#include "platform/bridge/BridgeCall.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

CallPtr callWith(BridgeObject options, std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>()) {
    return std::make_shared<BridgeCall>("1", "m", std::move(options), sink);
}

// A value of the wrong type reads as nullopt, or as the given fallback, never as a conversion: 7
// is not text and true is not a number. intOption truncates toward zero and takes a double only
// inside the int64 range. -9223372036854775808.0 is exactly -2^63, the minimum, so it fits.
// 9223372036854775808.0 is 2^63, one past the maximum, so it is absent, as are 1e300 and NaN.
TEST(BridgeCallOptions, ValuesOfAnotherTypeCountAsAbsent) {
    auto call = callWith({{"text", "a"}, {"flag", true}, {"whole", 7}, {"real", 2.9}, {"negative", -2.9},
                          {"list", BridgeArray{1, 2}}, {"object", BridgeObject{{"k", 1}}}, {"nothing", nullptr},
                          {"huge", 1e300}, {"nan", std::nan("")}, {"lowest", -9223372036854775808.0},
                          {"pastHighest", 9223372036854775808.0}});
    EXPECT_EQ(call->stringOption("text"), "a");
    EXPECT_EQ(call->stringOption("whole"), std::nullopt);
    EXPECT_EQ(call->stringOption("nothing"), std::nullopt);
    EXPECT_EQ(call->stringOption("missing", "fallback"), "fallback");
    EXPECT_EQ(call->boolOption("flag"), true);
    EXPECT_EQ(call->boolOption("whole"), std::nullopt);
    EXPECT_EQ(call->boolOption("text", false), false);
    EXPECT_EQ(call->intOption("whole"), 7);
    EXPECT_EQ(call->intOption("real"), 2);       // truncated toward zero
    EXPECT_EQ(call->intOption("negative"), -2);
    EXPECT_EQ(call->intOption("huge"), std::nullopt);
    EXPECT_EQ(call->intOption("nan"), std::nullopt);
    EXPECT_EQ(call->intOption("lowest"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(call->intOption("pastHighest"), std::nullopt);
    EXPECT_EQ(call->intOption("flag"), std::nullopt);
    EXPECT_EQ(call->doubleOption("whole"), 7.0);
    EXPECT_EQ(call->doubleOption("real"), 2.9);
    EXPECT_EQ(call->doubleOption("text"), std::nullopt);
    EXPECT_FLOAT_EQ(*call->floatOption("real"), 2.9f);
    EXPECT_EQ(call->floatOption("huge"), std::numeric_limits<float>::infinity());  // past the float range
    EXPECT_EQ(call->arrayOption("list")->size(), 2u);
    EXPECT_EQ(call->arrayOption("object"), std::nullopt);
    EXPECT_EQ(call->objectOption("object")->count("k"), 1u);
    EXPECT_EQ(call->objectOption("list"), std::nullopt);
}

// Only strings, the empty one included, null and missing keys count as text-or-absent. Every other
// type counts as non-text, even false or an empty array or object.
TEST(BridgeCallOptions, AnOptionGivenAsSomethingOtherThanTextOrNullIsTold) {
    auto call = callWith({{"text", "a"}, {"empty", ""}, {"nothing", nullptr}, {"whole", 7}, {"real", 0.5},
                          {"flag", false}, {"list", BridgeArray{}}, {"object", BridgeObject{}}});
    for (const char* key : {"text", "empty", "nothing", "missing"}) EXPECT_FALSE(call->hasNonTextOption(key)) << key;
    for (const char* key : {"whole", "real", "flag", "list", "object"}) EXPECT_TRUE(call->hasNonTextOption(key)) << key;
}

// Every 32-bit float a plugin reads from the web application's numbers comes
// from BridgeValue::asFloat: the nearest float, or an infinity past the range.
TEST(BridgeCallOptions, FloatsAreTheNearestOrAnInfinityNeverAnOverflowedConversion) {
    constexpr float infinity = std::numeric_limits<float>::infinity();
    constexpr float largest = std::numeric_limits<float>::max();
    // Each row is checked both through asFloat and through floatOption, which must agree. 3.5e38
    // lies just above the float maximum of about 3.4028e38, so it gives infinity. 1e-50 underflows
    // to 0. int64 max, 2^63-1, rounds to the nearest float 2^63, about 9.223372e18.
    const struct {
        const char* name;
        BridgeValue value;
        std::optional<float> expected;
    } rows[] = {
        {"whole", 7, 7.0f},
        {"fraction", 2.5, 2.5f},
        {"largest float", static_cast<double>(largest), largest},
        {"lowest float", -static_cast<double>(largest), -largest},
        {"just past the largest", 3.5e38, infinity},
        {"far past", 1e300, infinity},
        {"far past below", -1e300, -infinity},
        {"too small to keep", 1e-50, 0.0f},
        {"largest integer", std::numeric_limits<std::int64_t>::max(), 9.223372e18f},
        {"text", "1.5", std::nullopt},
        {"boolean", true, std::nullopt},
        {"null", BridgeValue(), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value.asFloat(), row.expected);
        EXPECT_EQ(callWith({{"n", row.value}})->floatOption("n"), row.expected);
    }
    // NaN is checked apart because it never compares equal, so it cannot sit among the EXPECT_EQ
    // rows.
    EXPECT_TRUE(std::isnan(*BridgeValue(std::nan("")).asFloat()));
}

// Without keepOpen, only the first answer reaches the sink; the later reject and resolve are
// dropped and the call reports finished.
TEST(BridgeCallAnswers, APromiseIsAnsweredOnce) {
    auto sink = std::make_shared<RecordingSink>();
    auto call = callWith({}, sink);
    call->resolve({{"value", 1}});
    call->reject("late");
    call->resolve();
    ASSERT_EQ(sink->count(), 1u);
    EXPECT_EQ(sink->single().kind, BridgeCallAnswer::Kind::resolved);
    EXPECT_TRUE(call->isFinished());
}

// While keepOpen is set, each answer goes out non-final, and reject's second argument becomes the
// answer's code. Once keepOpen is cleared, the next answer is final and the one after it is
// dropped: four attempts, three answers.
TEST(BridgeCallAnswers, AKeptOpenCallRepeatsUntilItsLastAnswer) {
    auto sink = std::make_shared<RecordingSink>();
    auto call = callWith({}, sink);
    call->setKeepOpen(true);
    call->resolve({{"n", 1}});
    call->reject("soft", "CODE");
    call->setKeepOpen(false);
    call->resolve({{"n", 3}});
    call->resolve({{"n", 4}});
    auto answers = sink->answers();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_FALSE(answers[0].final);
    EXPECT_FALSE(answers[1].final);
    EXPECT_EQ(answers[1].code, "CODE");
    EXPECT_TRUE(answers[2].final);
}

// Gives other threads a turn inside every delivery, where answers could overtake each other.
class YieldingSink final : public BridgeCallSink {
public:
    // Yielding before the lock widens the gap between a call sending an answer and the sink
    // recording it, so answers delivered out of order show up in the recorded order.
    void deliver(const BridgeCall&, const BridgeCallAnswer& answer) override {
        std::this_thread::yield();
        std::lock_guard lock(mutex_);
        answers_.push_back(answer);
    }
    std::vector<BridgeCallAnswer> answers() const {
        std::lock_guard lock(mutex_);
        return answers_;
    }
    std::vector<bool> finals() const {
        std::vector<bool> finals;
        for (const auto& answer : answers()) finals.push_back(answer.final);
        return finals;
    }
    std::size_t count() const { return answers().size(); }

private:
    mutable std::mutex mutex_;  // deliveries come from several threads
    std::vector<BridgeCallAnswer> answers_;
};

// One thread keeps resolving the kept-open call. Once three answers have arrived, the main thread
// clears keepOpen and resolves. Whichever resolve comes first after the clear is final, and no
// update may be recorded after it.
TEST(BridgeCallAnswers, NoRepeatAnswerFollowsTheLastFromAnotherThread) {
    for (int round = 0; round < 50; ++round) {
        auto sink = std::make_shared<YieldingSink>();
        auto call = std::make_shared<BridgeCall>("1", "watch", BridgeObject{}, sink);
        call->setKeepOpen(true);
        std::thread updates([&] {
            while (!call->isFinished()) call->resolve({{"n", 1}});
        });
        while (sink->count() < 3) std::this_thread::yield();
        call->setKeepOpen(false);
        call->resolve();
        updates.join();
        auto finals = sink->finals();
        EXPECT_TRUE(finals.back()) << "round " << round;
        EXPECT_EQ(std::count(finals.begin(), finals.end(), true), 1);
    }
}

// The end of input against plugin threads that answer the same call meanwhile
// (a watch's updates, each reopening the call first, or the plugin's own last
// answer): whoever wins, one final answer goes out, nothing follows it, and
// nothing reopens the call afterwards.
TEST(BridgeCallAnswers, EndingInOneStepLeavesNothingToReopenTheCall) {
    const struct {
        const char* name;
        bool pluginEnds;  // a plugin thread gives its own last answer
    } rows[] = {{"updates that keep it open", false}, {"the plugin's last answer", true}};
    for (const auto& row : rows) {
        for (int round = 0; round < 100; ++round) {
            auto sink = std::make_shared<YieldingSink>();
            auto call = std::make_shared<BridgeCall>("7", "watchPosition", BridgeObject{}, sink);
            call->setKeepOpen(true);
            // The count of 3 covers both plugin threads and this one, so end starts racing the
            // others at the same moment.
            std::latch start(3);
            auto updates = [&] {
                start.arrive_and_wait();
                for (int n = 0; n < 20; ++n) {
                    call->setKeepOpen(true);
                    call->resolve({{"n", n}});
                }
            };
            std::thread first(updates);
            std::thread second([&] {
                // In the pluginEnds row, this thread clears keepOpen and rejects instead of
                // sending updates, so its own final answer may come before end.
                if (!row.pluginEnds) return updates();
                start.arrive_and_wait();
                call->setKeepOpen(false);
                call->reject("plugin");
            });
            start.arrive_and_wait();
            // end reports whether its own final answer was the one sent; the checks below compare
            // that with the last recorded message.
            const bool ended = call->end("Input ended");
            first.join();
            second.join();

            // After the joins, reopening and resolving must change nothing: the call stays
            // finished and not kept open.
            call->setKeepOpen(true);
            call->resolve();
            auto answers = sink->answers();
            ASSERT_FALSE(answers.empty());
            EXPECT_EQ(std::count_if(answers.begin(), answers.end(), [](const auto& a) { return a.final; }), 1)
                << row.name << ", round " << round;
            EXPECT_TRUE(answers.back().final) << row.name << ", round " << round;
            // The end's answer is the last one exactly when the end says it sent it.
            EXPECT_EQ(answers.back().message == "Input ended", ended) << row.name;
            EXPECT_TRUE(ended || row.pluginEnds) << row.name << ": only a last answer of the plugin comes first";
            EXPECT_TRUE(call->isFinished());
            EXPECT_FALSE(call->isKeptOpen());
        }
    }
}

// The first release sends the kept-open call's final answer, and the second sends nothing, so the
// sink holds the update plus one final answer.
TEST(BridgeCallAnswers, ReleasingAKeptOpenCallEndsIt) {
    auto sink = std::make_shared<RecordingSink>();
    auto call = callWith({}, sink);
    call->setKeepOpen(true);
    call->resolve();
    call->release();
    call->release();
    ASSERT_EQ(sink->count(), 2u);
    EXPECT_TRUE(sink->answers()[1].final);
}

TEST(BridgeCallAnswers, UnimplementedHasTheRuntimeMessage) {
    auto sink = std::make_shared<RecordingSink>();
    callWith({}, sink)->rejectUnimplemented();
    EXPECT_EQ(sink->single().kind, BridgeCallAnswer::Kind::unimplemented);
    EXPECT_EQ(sink->single().message, kNotImplementedMessage);
}

}  // namespace
