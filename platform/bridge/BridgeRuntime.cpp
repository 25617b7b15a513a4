/*
 * Creates plugins by class name from the registry, keys them by their published jsName, and gives
 * each a SerialQueue of its own. dispatch checks the method name against the published table, then
 * runs invokeMethod on that plugin's queue. The host is shared, and plugins get it as a raw
 * pointer. shutdown, which the destructor also runs, resets every queue before the plugins
 * themselves are destroyed.
 */
#include "platform/bridge/BridgeRuntime.h"

#include "platform/bridge/BridgeLog.h"
#include "platform/bridge/PluginRegistry.h"
#include "platform/foundation/TextError.h"

BridgeRuntime::BridgeRuntime(BridgeHost::Parts parts) : events_(parts.events) {
    host_ = std::make_shared<BridgeHost>(std::move(parts));
}

BridgeRuntime::~BridgeRuntime() { shutdown(); }

void BridgeRuntime::loadPlugins(const std::vector<std::string>& classNames) {
    for (const auto& name : classNames) {
        // A class name the registry cannot create is logged and skipped, and loading goes on with
        // the next name.
        auto plugin = PluginRegistry::shared().create(name, host_.get());
        if (!plugin) {
            BridgeLog({"Unknown plugin class", name});
            continue;
        }
        auto exported = plugin->exportedPlugin();
        auto jsName = exported.jsName;
        // A second plugin publishing the same jsName replaces the first one, its exported table
        // and its queue.
        plugins_[jsName] = std::make_unique<Loaded>(
            Loaded{std::move(plugin), std::move(exported), std::make_unique<SerialQueue>(jsName)});
    }
}

void BridgeRuntime::addPlugin(std::unique_ptr<BridgePlugin> plugin) {
    plugin->load();
    auto exported = plugin->exportedPlugin();
    auto jsName = exported.jsName;
    plugins_[jsName] = std::make_unique<Loaded>(
        Loaded{std::move(plugin), std::move(exported), std::make_unique<SerialQueue>(jsName)});
}

std::vector<ExportedPlugin> BridgeRuntime::exportedPlugins() const {
    std::vector<ExportedPlugin> out;
    out.reserve(plugins_.size());
    for (const auto& [jsName, loaded] : plugins_) out.push_back(loaded->exported);
    return out;
}

BridgeRuntime::DispatchResult BridgeRuntime::dispatch(const std::string& jsName, const CallPtr& call) {
    auto it = plugins_.find(jsName);
    if (it == plugins_.end()) return DispatchResult::unknownPlugin;
    Loaded& loaded = *it->second;
    const PluginMethodEntry* entry = nullptr;
    // Scans the whole table, so when a name is listed twice the last entry decides the return
    // kind.
    for (const auto& m : loaded.exported.pluginMethods)
        if (m.name == call->calledMethodName()) entry = &m;
    if (!entry) return DispatchResult::unknownMethod;
    // Callback-kind methods get setKeepOpen(true) before they are queued; promise-kind calls are
    // left as they are.
    if (entry->returnType == MethodReturnKind::callback) call->setKeepOpen(true);
    BridgePlugin* plugin = loaded.plugin.get();
    // The raw plugin pointer stays valid inside the task because shutdown resets the queue before
    // it clears the plugins.
    loaded.calls->async([plugin, call, jsName] {
        // A plugin method catches its own errors; one that escapes still only
        // fails its call, not the call thread and the program.
        try {
            // A method the table published but invokeMethod does not know is rejected as
            // unimplemented.
            if (!plugin->invokeMethod(call->calledMethodName(), call)) call->rejectUnimplemented();
        } catch (const std::exception& error) {
            // The message goes to the caller only: it may quote the caller's data.
            BridgeLog({"Uncaught error in", jsName + "." + call->calledMethodName()});
            call->end(errorMessage(error));
        } catch (...) {
            BridgeLog({"Uncaught error in", jsName + "." + call->calledMethodName()});
            call->end("Unexpected error");
        }
    });
    return DispatchResult::queued;
}

void BridgeRuntime::waitForCallThreads() {
    // Waits queue by queue in jsName order; calls queued meanwhile on a queue already passed are
    // not waited for.
    for (auto& [name, loaded] : plugins_) loaded->calls->waitIdle();
}

void BridgeRuntime::shutdown() {
    for (auto& [name, loaded] : plugins_) loaded->calls.reset();
    plugins_.clear();
}
