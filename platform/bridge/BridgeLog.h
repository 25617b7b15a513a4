#pragma once
// The runtime's log: one info line of the process's log (SystemLog.h), items
// joined by a blank.

#include <initializer_list>
#include <string>
#include <string_view>

void BridgeLog(std::initializer_list<std::string_view> items);
inline void BridgeLog(std::string_view line) { BridgeLog({line}); }
