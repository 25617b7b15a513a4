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

std::string escapedLogText(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\n': escaped += "\\n"; continue;
        case '\r': escaped += "\\r"; continue;
        case '\t': escaped += "\\t"; continue;
        case '\\': escaped += "\\\\"; continue;  // so that every escape reads back one way
        default: break;
        }
        if (byte >= 0x20 && byte != 0x7F) {
            escaped += c;
            continue;
        }
        escaped += "\\u00";
        escaped += kHex[byte >> 4];
        escaped += kHex[byte & 0xF];
    }
    return escaped;
}

bool logs(LogLevel level) { return level <= state().threshold.load(std::memory_order_relaxed); }

void logLine(LogLevel level, std::string_view line) {
    if (!logs(level)) return;
    // Escaped here, so that no value put into a line can end it or forge another.
    std::string text = escapedLogText(line);
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.sink) s.sink(text);
    else writeToStandardError(std::move(text));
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
