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

TEST(SystemLog, ControlCharactersAndBackslashesAreWrittenAsVisibleEscapes) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"plain text, blanks and \"quotes\"", "plain text, blanks and \"quotes\""},
        {"x\nInjected line", "x\\nInjected line"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {"ten\0.bin"s, "ten\\u0000.bin"},
        {"\x01\x1b[31m\x1f", "\\u0001\\u001B[31m\\u001F"},
        {"del\x7f", "del\\u007F"},
        {"\u26A1\uFE0F  caf\u00E9", "\u26A1\uFE0F  caf\u00E9"},  // UTF-8 stays
        // A written backslash is doubled, so it never reads as an escape.
        {"a\\nb", "a\\\\nb"},
        {"C:\\dir\\", "C:\\\\dir\\\\"},
        {"\\\n", "\\\\\\n"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(escapedLogText(c.text), c.escaped) << c.escaped;
}

TEST(SystemLog, EveryLogCallIsOneLineWhateverItHolds) {
    std::vector<std::string> lines;
    auto previous = setSystemLogSink([&lines](const std::string& line) { lines.push_back(line); });
    logLine(LogLevel::info, "Expected fingerprint: x\nInjected line");
    setSystemLogSink(previous);
    EXPECT_EQ(lines, (std::vector<std::string>{"Expected fingerprint: x\\nInjected line"}));

    testing::internal::CaptureStderr();
    logLine(LogLevel::error, std::string("a\nb\0c", 5));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "a\\nb\\u0000c\n");
}

}  // namespace
