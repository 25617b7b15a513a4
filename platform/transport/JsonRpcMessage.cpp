/*
 * Keeps the one table of notifications the program sends, built on first use, and finds a
 * notification's method name by its kind.
 */
#include "platform/transport/JsonRpcMessage.h"

const std::vector<RpcNotificationInfo>& rpcNotifications() {
    // A function-local static: built once, on the first call, and shared after.
    static const std::vector<RpcNotificationInfo> table{
        {RpcNotification::callback, "callback",
         "A repeat answer of a call kept open: \"result\" or \"error\" as in a response, under the call's id.",
         {"id", "result", "error"}},
        {RpcNotification::event, "event", "A plugin event heard by a listener added with <jsName>.addListener.",
         {"plugin", "event", "data"}},
        {RpcNotification::windowEvent, "windowEvent",
         "An event fired on the web page's window; \"data\" is a text or null.", {"event", "data"}},
        {RpcNotification::evaluateScript, "evaluateScript",
         "A script the native side runs in the web page; sim/scriptResult sets what the page answers.",
         {"script"}},
    };
    return table;
}

const char* rpcNotificationMethod(RpcNotification kind) {
    // A linear search over the table; a kind missing from it gets an empty name.
    for (const auto& info : rpcNotifications())
        if (info.kind == kind) return info.method;
    return "";
}
