#pragma once
// Conversion between bridge values and JSON text, for the transport edge and
// the database JSON code.

#include <nlohmann/json.hpp>

#include "platform/values/BridgeValue.h"

nlohmann::json toJson(const BridgeValue& value);
BridgeValue fromJson(const nlohmann::json& json);
