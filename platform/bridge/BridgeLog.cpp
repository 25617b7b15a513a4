/*
 * Joins the items with single spaces and writes the result as one info line of the log.
 */
#include "platform/bridge/BridgeLog.h"

#include "platform/foundation/SystemLog.h"

void BridgeLog(std::initializer_list<std::string_view> items) {
    std::string line;
    for (auto item : items) {
        if (!line.empty()) line += ' ';
        line += item;
    }
    logLine(LogLevel::info, line);
}
