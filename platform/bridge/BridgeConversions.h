#pragma once
// Conversions the plugins share.

#include <any>
#include <optional>
#include <string>

#include "platform/values/BridgeValue.h"
#include "platform/foundation/NotificationCenter.h"

// A platform dictionary as a bridge object: texts, numbers, booleans, nested
// dictionaries and arrays, URLs as their text, byte arrays as numbers, dates
// (std::chrono::system_clock::time_point) as ISO 8601 text when
// `datesAsText`, else as milliseconds since 1970. Nothing when a value has no
// bridge form.
std::optional<BridgeObject> toBridgeObject(const PlatformDictionary& dictionary, bool datesAsText);
std::optional<BridgeValue> toBridgeValue(const std::any& value, bool datesAsText);
