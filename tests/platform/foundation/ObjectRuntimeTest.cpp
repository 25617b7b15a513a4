/*
 * Tests ObjectRuntime, a registry of named classes whose named methods hold replaceable
 * implementations that return std::any. A method is added once with a type encoding.
 * setImplementation swaps the implementation and hands back the previous one so it can be
 * restored. send calls the current implementation and yields nullopt when the class is missing.
 * The last test swaps implementations and sends from four threads at once.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/foundation/ObjectRuntime.h"

namespace {

// Ignores the receiver and returns the captured int.
MethodImplementation answering(int value) {
    return makeImplementation([value](const std::any&) -> std::any { return value; });
}

// -1 marks a send that gave nullopt; any other answer must hold an int, or any_cast throws.
int answerOf(const ObjectRuntime& runtime, const std::string& cls, const std::string& selector) {
    auto answer = runtime.send(cls, selector);
    return answer ? std::any_cast<int>(*answer) : -1;
}

TEST(ObjectRuntime, ReplaceAndRestoreAnImplementationByName) {
    ObjectRuntime runtime;
    runtime.defineClass("Content");
    auto original = answering(1);
    ASSERT_TRUE(runtime.addMethod("Content", "accessory", original, "@@:"));
    // The comparison is on the returned handle, so the lookup must give back the same
    // implementation that was added.
    EXPECT_EQ(runtime.instanceMethod("Content", "accessory"), original);

    auto previous = runtime.setImplementation("Content", "accessory", answering(2));
    EXPECT_EQ(previous, original);
    EXPECT_EQ(answerOf(runtime, "Content", "accessory"), 2);
    // Swapping the implementation keeps the encoding that addMethod was given.
    EXPECT_EQ(runtime.typeEncoding("Content", "accessory"), "@@:");

    runtime.setImplementation("Content", "accessory", previous);
    EXPECT_EQ(answerOf(runtime, "Content", "accessory"), 1);
}

TEST(ObjectRuntime, MissingClassesAndMethodsChangeNothing) {
    ObjectRuntime runtime;
    runtime.defineClass("Content");
    EXPECT_EQ(runtime.instanceMethod("Nothing", "accessory"), nullptr);
    EXPECT_EQ(runtime.instanceMethod("Content", "accessory"), nullptr);
    // Setting an implementation for an absent method returns nullptr and does not create the
    // method.
    EXPECT_EQ(runtime.setImplementation("Content", "accessory", answering(1)), nullptr);
    EXPECT_EQ(runtime.instanceMethod("Content", "accessory"), nullptr);
    EXPECT_FALSE(runtime.addMethod("Nothing", "accessory", answering(1), "@@:"));
    EXPECT_FALSE(runtime.addMethod("Content", "accessory", nullptr, "@@:"));
    EXPECT_EQ(runtime.send("Nothing", "accessory"), std::nullopt);
    EXPECT_EQ(runtime.typeEncoding("Content", "accessory"), std::nullopt);
}

TEST(ObjectRuntime, AddingKeepsAnExistingMethodAndRedefiningKeepsTheClass) {
    ObjectRuntime runtime;
    runtime.defineClass("Traits");
    ASSERT_TRUE(runtime.addMethod("Traits", "appearance", answering(1), "l@:"));
    // A second add under the same selector fails, and the first implementation stays.
    EXPECT_FALSE(runtime.addMethod("Traits", "appearance", answering(2), "l@:"));
    // Defining a class again keeps its methods.
    runtime.defineClass("Traits");
    EXPECT_EQ(answerOf(runtime, "Traits", "appearance"), 1);
    runtime.removeClass("Traits");
    EXPECT_FALSE(runtime.hasClass("Traits"));
    EXPECT_EQ(runtime.send("Traits", "appearance"), std::nullopt);
}

TEST(ObjectRuntime, TheReceiverReachesTheImplementation) {
    ObjectRuntime runtime;
    runtime.defineClass("Echo");
    runtime.addMethod("Echo", "twice", makeImplementation([](const std::any& receiver) -> std::any {
                          return 2 * std::any_cast<int>(receiver);
                      }),
                      "i@:");
    // The third argument of send reaches the implementation as its receiver: 21 doubled gives 42.
    EXPECT_EQ(std::any_cast<int>(*runtime.send("Echo", "twice", 21)), 42);
}

TEST(ObjectRuntime, ChangesFromSeveralThreadsAreSafe) {
    ObjectRuntime runtime;
    runtime.defineClass("Content");
    runtime.addMethod("Content", "value", answering(0), "i@:");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&runtime, t] {
            for (int i = 0; i < 500; ++i) {
                runtime.setImplementation("Content", "value", answering(t));
                (void)runtime.send("Content", "value");
            }
        });
    }
    for (auto& thread : threads) thread.join();
    int last = answerOf(runtime, "Content", "value");
    // Whichever thread wrote last, the answer is one of its values 0 to 3.
    EXPECT_GE(last, 0);
    EXPECT_LT(last, 4);
}

}  // namespace
