/*
 * Tests the push side of the reactive streams. PublishedValue replays its current value and then
 * every set, Subject reaches only the subscribers present when it sends and replays its ending,
 * and Cancellable ends a subscription when it is cancelled, replaced or destroyed. merge,
 * dropFirst, a failing map and catchError are chained the way the position stream chains them, to
 * check where values and failures go and that sources lose their subscribers once a chain ends.
 * Other tests cover cancelling inside a callback, releasing captured state, and cancelling from
 * another thread while sends continue.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/reactive/PublishedValue.h"
#include "platform/reactive/Subject.h"

namespace {

// What one subscription saw, in order: values, then "failed:<e>" or "completed".
template <class T, class E>
struct Recorder {
    // seen holds each event as text. subscription ends the subscription when the Recorder is
    // destroyed, so no callback writes to a dead Recorder.
    std::vector<std::string> seen;
    Cancellable subscription;

    // Each callback writes into seen through this, so the Recorder must not be copied or moved
    // while it is subscribed.
    void subscribe(const Stream<T, E>& stream) {
        subscription = stream.subscribe([this](const T& value) { seen.push_back(text(value)); },
                                        [this](const E& error) { seen.push_back("failed:" + text(error)); },
                                        [this] { seen.push_back("completed"); });
    }
    // Strings pass through unchanged, Never maps to "never", and anything else goes through
    // to_string.
    template <class V>
    static std::string text(const V& value) {
        if constexpr (std::is_same_v<V, std::string>) return value;
        else if constexpr (std::is_same_v<V, Never>) return "never";
        else return std::to_string(value);
    }
};

TEST(PublishedValue, ReplaysTheCurrentValueThenEveryAssignment) {
    // Subscribing after set(2) replays only 2, not the first value, 1.
    PublishedValue<int> value(1);
    value.set(2);
    Recorder<int, Never> recorder;
    recorder.subscribe(value.stream());
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"2"}));
    value.set(2);  // equal to the value before: still published
    value.set(3);
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"2", "2", "3"}));
    EXPECT_EQ(value.get(), 3);
}

TEST(Subject, ReachesOnlyTheSubscribersPresentWhenSent) {
    Subject<int> subject;
    subject.send(1);
    Recorder<int, Never> early;
    early.subscribe(subject.stream());
    subject.send(2);
    Recorder<int, Never> late;
    late.subscribe(subject.stream());
    subject.send(3);
    EXPECT_EQ(early.seen, (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(late.seen, (std::vector<std::string>{"3"}));
}

TEST(Subject, EndingReachesPresentAndLaterSubscribersOnce) {
    Subject<int, std::string> failing;
    Recorder<int, std::string> present;
    present.subscribe(failing.stream());
    // After fail, later sends and completes are ignored. A later subscriber receives the same
    // failure at once, and the subject keeps no subscribers.
    failing.fail("broken");
    failing.send(1);
    failing.complete();
    Recorder<int, std::string> later;
    later.subscribe(failing.stream());
    EXPECT_EQ(present.seen, (std::vector<std::string>{"failed:broken"}));
    EXPECT_EQ(later.seen, (std::vector<std::string>{"failed:broken"}));
    EXPECT_EQ(failing.subscriberCount(), 0u);

    Subject<int> completing;
    Recorder<int, Never> done;
    done.subscribe(completing.stream());
    completing.complete();
    EXPECT_EQ(done.seen, (std::vector<std::string>{"completed"}));
}

TEST(Cancellable, EndsItsSubscriptionWhenCancelledReplacedOrDestroyed) {
    Subject<int> subject;
    int received = 0;
    auto count = [&](const int&) { ++received; };
    {
        Cancellable scoped = subject.stream().subscribe(count);
        Cancellable replaced = subject.stream().subscribe(count);
        EXPECT_EQ(subject.subscriberCount(), 2u);
        replaced = subject.stream().subscribe(count);  // the first of the two ends here
        EXPECT_EQ(subject.subscriberCount(), 2u);
        Cancellable moved = std::move(scoped);
        // The moved-from Cancellable is empty. A second cancel on the moved one has no further
        // effect, which leaves only the replacement subscribed.
        EXPECT_FALSE(scoped);
        moved.cancel();
        moved.cancel();
        EXPECT_EQ(subject.subscriberCount(), 1u);
    }
    // Leaving the scope destroys the remaining Cancellable, which unsubscribes it.
    EXPECT_EQ(subject.subscriberCount(), 0u);
    subject.send(1);
    EXPECT_EQ(received, 0);
}

TEST(Stream, ASubscriberMayCancelInsideItsOwnCallback) {
    Subject<int> subject;
    std::vector<int> seen;
    Cancellable subscription;
    // The merge subscribes twice to the same subject, so each send would arrive twice. Cancelling
    // inside the callback stops both the second copy and later sends.
    subscription = subject.stream().merge(subject.stream()).subscribe([&](const int& value) {
        seen.push_back(value);
        subscription.cancel();  // the merge's second input gets nothing of this send
    });
    subject.send(1);
    subject.send(2);
    EXPECT_EQ(seen, (std::vector<int>{1}));
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(Stream, ASubscriberCancelledByAnotherDuringASendGetsNothingOfIt) {
    Subject<int> subject;
    std::vector<std::string> seen;
    Cancellable second;
    // first cancels second while the value 1 is being sent, and second, registered later, gets
    // nothing of that send.
    Cancellable first = subject.stream().subscribe([&](const int&) {
        seen.push_back("first");
        second.cancel();
    });
    second = subject.stream().subscribe([&](const int&) { seen.push_back("second"); });
    subject.send(1);
    EXPECT_EQ(seen, (std::vector<std::string>{"first"}));
}

// The location library's position stream: a published optional merged with a
// re-send subject, the replay dropped, an absent value turned into a failure.
struct PositionChain {
    PublishedValue<std::optional<int>> current;
    Subject<std::optional<int>> resend;

    // The dropFirst removes the replay of current. Present values are multiplied by 10, and an
    // absent value becomes the failure "absent", which ends the stream.
    Stream<int, std::string> stream() const {
        return current.stream()
            .merge(resend.stream())
            .dropFirst()
            .map([](const std::optional<int>& value) -> Failable<int, std::string> {
                if (value) return *value * 10;
                return Failure<std::string>{"absent"};
            });
    }
};

TEST(Stream, MergeDropFirstAndAFailingMapEndAtTheFirstFailure) {
    PositionChain chain;
    chain.current.set(1);
    Recorder<int, std::string> recorder;
    recorder.subscribe(chain.stream());
    EXPECT_TRUE(recorder.seen.empty());  // the current value was the dropped first one
    // The resend of 1 gives 10, set(2) gives 20, and nullopt fails the stream. The later 3 and 4
    // arrive after the end and are not seen.
    chain.resend.send(chain.current.get());
    chain.current.set(2);
    chain.current.set(std::nullopt);
    chain.current.set(3);
    chain.resend.send(4);
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"10", "20", "failed:absent"}));
    // The failure let go of both sources.
    EXPECT_EQ(chain.current.subscriberCount(), 0u);
    EXPECT_EQ(chain.resend.subscriberCount(), 0u);
}

TEST(Stream, CatchGoesOnWithTheReplacementStream) {
    PositionChain chain;
    Subject<int> after;
    std::vector<std::string> recovered;
    Recorder<int, Never> recorder;
    // On failure, the stream returned by the handler takes over and the chain's sources are let
    // go. That is why after's 7 arrives while set(8) adds nothing.
    recorder.subscribe(chain.stream().catchError([&](const std::string& error) {
        recovered.push_back(error);
        return after.stream();
    }));
    chain.current.set(std::nullopt);
    after.send(7);
    chain.current.set(8);
    EXPECT_EQ(recovered, (std::vector<std::string>{"absent"}));
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"7"}));

    Recorder<int, Never> toEmpty;
    toEmpty.subscribe(
        Stream<int, std::string>::failing("gone").catchError([](const std::string&) { return Stream<int>::empty(); }));
    EXPECT_EQ(toEmpty.seen, (std::vector<std::string>{"completed"}));
}

TEST(Stream, MergeCompletesWhenBothInputsHaveCompletedAndFailsWithEither) {
    Subject<int, std::string> a, b;
    Recorder<int, std::string> completing;
    completing.subscribe(a.stream().merge(b.stream()));
    // The completion of a alone does not end the merge. b's value still comes through, and
    // completion follows once b completes.
    a.complete();
    b.send(1);
    b.complete();
    EXPECT_EQ(completing.seen, (std::vector<std::string>{"1", "completed"}));

    Subject<int, std::string> c, d;
    Recorder<int, std::string> failing;
    failing.subscribe(c.stream().merge(d.stream()).map([](const int& v) { return v + 1; }));
    // d's failure passes through map at once and ends both inputs, so c's later send is not seen
    // and c keeps no subscribers.
    d.fail("d broke");
    c.send(1);
    EXPECT_EQ(failing.seen, (std::vector<std::string>{"failed:d broke"}));
    EXPECT_EQ(c.subscriberCount(), 0u);
}

TEST(Stream, EndingASubscriptionReleasesWhatItsCallbacksHeld) {
    Subject<int> subject;
    auto held = std::make_shared<int>(0);
    // held is captured by both the map and the subscriber. Cancelling releases both copies, which
    // leaves a use count of 1.
    Cancellable subscription = subject.stream().dropFirst(2).map([held](const int& v) { return v + *held; }).subscribe(
        [held](const int&) {});
    EXPECT_GT(held.use_count(), 1);
    subscription.cancel();
    EXPECT_EQ(held.use_count(), 1);
}

TEST(Stream, NoDeliveryStartsAfterACancelFromAnotherThread) {
    Subject<int> subject;
    std::atomic<int> delivered{0};
    std::atomic<bool> stop{false};
    // Merging the same subject twice gives two deliveries per send from the sender thread.
    Cancellable subscription = subject.stream().merge(subject.stream()).subscribe([&](const int&) { ++delivered; });
    std::thread sender([&] {
        while (!stop) subject.send(1);
    });
    while (delivered < 100) std::this_thread::yield();
    subscription.cancel();
    int afterCancel = delivered;
    // At most the deliveries running during the cancel may still land.
    for (int i = 0; i < 1000; ++i) subject.send(1);
    stop = true;
    sender.join();
    // With two merge inputs, at most one delivery per input can be running during the cancel,
    // hence the bound of 2.
    EXPECT_LE(delivered - afterCancel, 2);
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

}  // namespace
