#include "platform/foundation/SystemLog.h"

#include <cstdio>
#include <mutex>

namespace {

struct SystemLogState {
    std::mutex mutex;  // guards sink and keeps lines whole
    SystemLogSink sink;
};

SystemLogState& state() {
    static SystemLogState instance;
    return instance;
}

}  // namespace

void SystemLog(const std::string& line) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.sink) {
        s.sink(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

SystemLogSink setSystemLogSink(SystemLogSink sink) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::swap(s.sink, sink);
    return sink;
}
