#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/SystemLog.h"

namespace {

TEST(SystemLog, AnInstalledSinkTakesEveryLineUntilRemoved) {
    std::vector<std::string> lines;
    auto previous = setSystemLogSink([&lines](const std::string& line) { lines.push_back(line); });
    SystemLog("KeyboardPlugin: no resize");
    SystemLog("second");
    auto mine = setSystemLogSink(previous);
    EXPECT_TRUE(mine);
    EXPECT_EQ(lines, (std::vector<std::string>{"KeyboardPlugin: no resize", "second"}));

    testing::internal::CaptureStderr();
    SystemLog("to standard error");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to standard error\n");
    EXPECT_EQ(lines.size(), 2u);
}

}  // namespace
