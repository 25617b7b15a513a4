#pragma once
// The document "rpc.discover" answers, in the shape of an OpenRPC document:
// every method the transport serves, read from where they are registered
// (each loaded plugin's method table, the extra methods' table (sim/), the transport's own
// methods) and the notifications the program sends (rpcNotifications()).
// Nothing here is a list of its own.
//
// Each method carries "x-return-kind": "promise" (answered once) or
// "callback" (kept open: repeat answers as "callback" notifications, the
// final answer when the call is released). Options go by name; each plugin's
// options are in its reference page, named in the method's description.

#include <string>
#include <vector>

#include "platform/bridge/BridgePlugin.h"
#include "platform/transport/JsonRpcExtraMethods.h"
#include "platform/values/BridgeValue.h"

struct DiscoverySources {
    std::string programName;
    std::string programVersion;
    std::vector<ExportedPlugin> plugins;
    const JsonRpcExtraMethods& extraMethods;
};

BridgeObject discoveryDocument(const DiscoverySources& sources);
