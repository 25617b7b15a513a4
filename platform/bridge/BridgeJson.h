#pragma once
// The value type lives below foundation now; this name is kept for the
// callers that still include it from here.
#include "platform/values/BridgeJson.h"
