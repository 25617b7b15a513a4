#pragma once
// The system log: one line per message. Lines go to standard error unless a
// sink is installed (tests capture the lines that way).

#include <functional>
#include <string>

using SystemLogSink = std::function<void(const std::string& line)>;

void SystemLog(const std::string& line);
// Installs `sink` (none: back to standard error) and returns the previous one.
SystemLogSink setSystemLogSink(SystemLogSink sink);
