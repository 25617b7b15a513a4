/*
 * Builds the OpenRPC-shaped answer to the discover method from the sources handed in. The discover
 * method itself comes first, then each plugin's own methods with its listener entries, then every
 * entry of the extra-method table, and last the notifications read from rpcNotifications(). Each
 * method entry goes through method(), which fixes by-name params, an object result and the
 * "x-return-kind" field. Nothing is cached: each call rebuilds the whole document.
 */
#include "platform/transport/JsonRpcDiscovery.h"

#include "platform/transport/JsonRpcMessage.h"

namespace {

// Every result schema is this bare object type, so the document names no result fields.
BridgeObject objectSchema() { return {{"type", "object"}}; }

BridgeObject resultDescriptor() { return {{"name", "result"}, {"schema", objectSchema()}}; }

BridgeArray tags(const std::string& name) { return {BridgeObject{{"name", name}}}; }

const BridgeArray kNoParams;

BridgeObject method(const std::string& name, const std::string& tag, MethodReturnKind kind, const BridgeArray& params,
                    const std::string& description) {
    // Only the callback kind gets the kept-open sentence and "callback" as its return kind; every
    // other kind is written as "promise".
    const bool callback = kind == MethodReturnKind::callback;
    std::string text = description;
    if (callback)
        text += " Kept open: repeat answers come as \"callback\" notifications, the final answer when the call is released.";
    return {{"name", name},
            {"tags", tags(tag)},
            {"paramStructure", "by-name"},
            {"params", params},
            {"result", resultDescriptor()},
            {"description", text},
            {"x-return-kind", callback ? "callback" : "promise"}};
}

// Each plugin method is named "jsName.method" and tagged with jsName. None declares params: the
// description points to the plugin's reference page instead.
void addPluginMethods(BridgeArray& methods, const ExportedPlugin& plugin) {
    const std::string reference = "Options: see docs/plugins/" + plugin.jsName + ".md.";
    for (const auto& entry : plugin.pluginMethods)
        methods.emplace_back(method(plugin.jsName + "." + entry.name, plugin.jsName, entry.returnType, kNoParams, reference));
    // "eventName" is the one param a plugin entry declares: a required string.
    BridgeObject eventName{{"name", "eventName"}, {"required", true}, {"schema", BridgeObject{{"type", "string"}}}};
    methods.emplace_back(method(plugin.jsName + "." + std::string(kAddListenerMethod), plugin.jsName,
                             MethodReturnKind::promise, BridgeArray{eventName},
                             "Listens to the plugin's event of that name (held events follow the answer)."));
    methods.emplace_back(method(plugin.jsName + "." + std::string(kRemoveAllListenersMethod), plugin.jsName,
                             MethodReturnKind::promise, kNoParams, "Stops listening to every event of the plugin."));
}

BridgeArray notifications() {
    BridgeArray out;
    for (const auto& info : rpcNotifications()) {
        BridgeArray params;
        // Each param gets an empty schema, so it is listed by name only and may hold any value.
        for (const char* member : info.params) params.emplace_back(BridgeObject{{"name", member}, {"schema", BridgeObject()}});
        out.emplace_back(BridgeObject{{"name", info.method}, {"description", info.summary}, {"params", std::move(params)}});
    }
    return out;
}

}  // namespace

BridgeObject discoveryDocument(const DiscoverySources& sources) {
    BridgeArray methods;
    // The discover method is listed first, before any plugin's.
    methods.emplace_back(method(std::string(kDiscoverMethod), "rpc", MethodReturnKind::promise, kNoParams,
                             "This document: every method and the notifications the program sends."));
    for (const auto& plugin : sources.plugins) addPluginMethods(methods, plugin);
    // All extra methods share the table's one tag and description, are answered once, and appear
    // in the map's name order.
    for (const auto& [name, extra] : sources.extraMethods.methods)
        methods.emplace_back(method(name, sources.extraMethods.tag, MethodReturnKind::promise, kNoParams,
                                    sources.extraMethods.description));
    return {{"openrpc", "1.2.6"},
            {"info", BridgeObject{{"title", sources.programName},
                                  {"version", sources.programVersion},
                                  {"description", "JSON-RPC 2.0 over standard input and output, newline or "
                                                  "Content-Length framing."}}},
            {"methods", std::move(methods)},
            {"x-notifications", notifications()}};
}
