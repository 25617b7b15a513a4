#pragma once
// The simulator's "sim/..." methods as the transport serves them: every
// registered method bound to one context.

#include "platform/simulator/SimulatorMethods.h"
#include "platform/transport/JsonRpcExtraMethods.h"

JsonRpcExtraMethods simulatorTransportMethods(SimulatorContext context);
