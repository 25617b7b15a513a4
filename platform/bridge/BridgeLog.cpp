#include "platform/bridge/BridgeLog.h"

#include <cstdio>
#include <mutex>

void BridgeLog(std::initializer_list<std::string_view> items) {
    std::string line;
    for (auto item : items) {
        if (!line.empty()) line += ' ';
        line += item;
    }
    line += '\n';
    static std::mutex mutex;  // keeps concurrent lines whole
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
