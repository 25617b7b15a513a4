/*
 * Keeps one process-wide list of plugin factories by class name, guarded by a mutex; create finds
 * a factory, then builds and loads the plugin.
 */
#include "platform/bridge/PluginRegistry.h"

PluginRegistry& PluginRegistry::shared() {
    static PluginRegistry registry;
    return registry;
}

void PluginRegistry::add(const std::string& className, Factory factory) {
    std::lock_guard lock(mutex_);
    for (auto& entry : classes_) {
        if (entry.first == className) {
            // Registering a name again replaces its factory in place.
            entry.second = std::move(factory);
            return;
        }
    }
    classes_.emplace_back(className, std::move(factory));
}

std::unique_ptr<BridgePlugin> PluginRegistry::create(const std::string& className, BridgeHost* host) const {
    // The factory is copied out so that it runs without the lock held.
    Factory factory;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : classes_)
            if (entry.first == className) factory = entry.second;
    }
    if (!factory) return nullptr;
    auto plugin = factory(host);
    plugin->load();
    return plugin;
}

std::vector<std::string> PluginRegistry::classNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& entry : classes_) names.push_back(entry.first);
    return names;
}
