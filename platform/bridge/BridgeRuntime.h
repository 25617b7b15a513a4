#pragma once
// The bridge runtime: owns the host and the plugins, runs each plugin's calls
// on a serial call thread of its own (never the main thread), and knows the
// plugins by their web name.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/bridge/BridgeHost.h"
#include "platform/bridge/BridgePlugin.h"
#include "platform/foundation/SerialQueue.h"

class BridgeRuntime {
public:
    explicit BridgeRuntime(BridgeHost::Parts parts);
    ~BridgeRuntime();

    // Creates and loads every plugin class of the registry, in registration order.
    void loadPlugins(const std::vector<std::string>& classNames);
    // Adds an already made plugin (tests); runs its load step.
    void addPlugin(std::unique_ptr<BridgePlugin> plugin);

    BridgeHost& host() { return *host_; }
    std::shared_ptr<BridgeHost> sharedHost() { return host_; }
    EventRouter& events() { return *events_; }

    enum class DispatchResult { queued, unknownPlugin, unknownMethod };
    // What every loaded plugin publishes, by jsName.
    std::vector<ExportedPlugin> exportedPlugins() const;
    // Queues the call on the plugin's call thread.
    DispatchResult dispatch(const std::string& jsName, const CallPtr& call);

    // Waits until every call thread is idle.
    void waitForCallThreads();
    // Destroys the plugins (their observers go with them) after the call threads finished.
    void shutdown();

private:
    struct Loaded {
        std::unique_ptr<BridgePlugin> plugin;
        ExportedPlugin exported;
        std::unique_ptr<SerialQueue> calls;
    };

    std::shared_ptr<EventRouter> events_;
    std::shared_ptr<BridgeHost> host_;
    std::map<std::string, std::unique_ptr<Loaded>> plugins_;  // by jsName; written before serving only
};
