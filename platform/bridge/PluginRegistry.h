#pragma once
// Plugin classes by their exported class name. The runtime creates a plugin
// through its host constructor when it has one, otherwise through the plain
// constructor followed by `attach`, and then runs its load step.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/bridge/BridgePlugin.h"

class PluginRegistry {
public:
    using Factory = std::function<std::unique_ptr<BridgePlugin>(BridgeHost*)>;

    static PluginRegistry& shared();

    template <class Plugin>
    void registerClass(const std::string& className) {
        add(className, [](BridgeHost* host) -> std::unique_ptr<BridgePlugin> {
            // The plain instance tells the plugin's id and name before the real one is made.
            const auto probe = Plugin().exportedPlugin();
            if constexpr (std::is_constructible_v<Plugin, BridgeHost*, std::string, std::string>) {
                return std::make_unique<Plugin>(host, probe.identifier, probe.jsName);
            } else {
                auto plugin = std::make_unique<Plugin>();
                plugin->attach(host, probe.identifier, probe.jsName);
                return plugin;
            }
        });
    }

    // Creates the plugin of that class name and runs its load step; null when unknown.
    std::unique_ptr<BridgePlugin> create(const std::string& className, BridgeHost* host) const;
    std::vector<std::string> classNames() const;

private:
    void add(const std::string& className, Factory factory);

    mutable std::mutex mutex_;  // guards classes_
    std::vector<std::pair<std::string, Factory>> classes_;
};

// Registers a plugin class when constructed (one static instance per class in the program).
template <class Plugin>
struct PluginClass {
    explicit PluginClass(const std::string& className) { PluginRegistry::shared().registerClass<Plugin>(className); }
};
