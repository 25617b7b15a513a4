// Demand-driven sources: values only as asked, requests through operators,
// and push sources untouched by demand.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/reactive/Subject.h"

namespace {

// Counts 1, 2, ... up to `last` for each subscriber, as its requests allow.
Stream<int> countingTo(int last) {
    // Each subscriber gets its own counter, starting at 1 and shared between request calls.
    return Stream<int>([last](const Stream<int>::ReceiverPtr& receiver) {
        auto next = std::make_shared<int>(1);
        // The request handler holds the receiver only weakly, so the handler does not keep the
        // receiver alive.
        std::weak_ptr<reactive::Receiver<int, Never>> weak = receiver;
        receiver->setRequestHandler([weak, next, last](Demand demand) {
            auto target = weak.lock();
            // Sends values while the receiver lives, demand remains and the counter has not passed
            // last, using up one unit per value. With last at 5, a request of 2 sends 1 and 2, and
            // a later request of 10 sends 3, 4 and 5 and then completes.
            for (; target && !demand.isNone() && *next <= last; demand.takeOne()) target->receive((*next)++);
            if (target && *next > last) target->complete();
        });
    });
}

TEST(Demand, CountsSaturateAtUnlimited) {
    // 2 plus 3 gives 5, and taking one leaves max(4). Adding unlimited gives unlimited, and taking
    // one from unlimited or from none leaves each unchanged.
    Demand demand = Demand::max(2);
    demand += Demand::max(3);
    EXPECT_EQ(demand.count(), 5u);
    demand.takeOne();
    EXPECT_EQ(demand, Demand::max(4));
    EXPECT_TRUE((demand + Demand::unlimited()).isUnlimited());
    Demand unlimited = Demand::unlimited();
    unlimited.takeOne();
    EXPECT_TRUE(unlimited.isUnlimited());
    Demand none = Demand::none();
    none.takeOne();
    EXPECT_TRUE(none.isNone());
}

TEST(Demand, ASourceSendsOnlyWhatWasAskedFor) {
    std::vector<std::string> seen;
    auto subscription = countingTo(5).subscribeOnDemand([&](int value) { seen.push_back(std::to_string(value)); },
                                                        nullptr, [&] { seen.push_back("completed"); });
    // subscribeOnDemand asks for nothing by itself, so no value arrives until request is called.
    EXPECT_TRUE(seen.empty());
    subscription.request(Demand::max(2));
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
    subscription.request(Demand::max(10));
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3", "4", "5", "completed"}));
}

TEST(Demand, SubscribeAsksForEverythingAndOperatorsPassRequestsOn) {
    std::vector<int> seen;
    // subscribe asks for everything, so all three values pass through map.
    auto all = countingTo(3).map([](int value) { return value * 10; }).subscribe([&](int value) {
        seen.push_back(value);
    });
    EXPECT_EQ(seen, (std::vector<int>{10, 20, 30}));

    seen.clear();
    auto some = countingTo(3).dropFirst().subscribeOnDemand([&](int value) { seen.push_back(value); });
    some.request(Demand::max(2));  // the dropped value counts against it
    EXPECT_EQ(seen, (std::vector<int>{2}));
    // Once the subscription is cancelled, further requests deliver nothing.
    some.cancel();
    some.request(Demand::unlimited());
    EXPECT_EQ(seen, (std::vector<int>{2}));
}

TEST(Demand, PushSourcesIgnoreDemand) {
    Subject<int> subject;
    std::vector<int> seen;
    auto subscription = subject.stream().subscribeOnDemand([&](int value) { seen.push_back(value); });
    // A subject sends to its subscribers whatever they have requested, even after a request of
    // none.
    subject.send(1);
    subscription.request(Demand::none());
    subject.send(2);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    // intoCancellable turns the subscription into a Cancellable that can still end it.
    Cancellable handle = std::move(subscription).intoCancellable();
    handle.cancel();
    subject.send(3);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

}  // namespace
