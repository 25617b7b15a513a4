#include "platform/foundation/SystemLog.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace {

struct LogState {
    std::atomic<LogLevel> threshold{LogLevel::info};
    std::mutex mutex;  // guards sink and keeps lines whole
    SystemLogSink sink;
};

LogState& state() {
    static LogState instance;
    return instance;
}

// One write(2) per line, bypassing stdio: no buffer shared with other writers.
void writeToStandardError(std::string text) {
    text += '\n';
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // nowhere to report a failing log
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace

bool logs(LogLevel level) { return level <= state().threshold.load(std::memory_order_relaxed); }

void logLine(LogLevel level, std::string_view line) {
    if (!logs(level)) return;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.sink) s.sink(std::string(line));
    else writeToStandardError(std::string(line));
}

void setLogThreshold(LogLevel threshold) { state().threshold.store(threshold); }

LogLevel logThreshold() { return state().threshold.load(); }

std::optional<LogLevel> parseLogThreshold(std::string_view text) {
    if (text == "quiet") return LogLevel::error;
    if (text.empty() || text == "info") return LogLevel::info;
    if (text == "debug") return LogLevel::debug;
    return std::nullopt;
}

void SystemLog(const std::string& line) { logLine(LogLevel::info, line); }

SystemLogSink setSystemLogSink(SystemLogSink sink) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::swap(s.sink, sink);
    return sink;
}
