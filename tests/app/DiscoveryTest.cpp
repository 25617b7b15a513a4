// rpc.discover against the program's own plugin classes and their method tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/bridge/BridgeRuntime.h"
#include "platform/launch/SimulatorTransport.h"
#include "platform/simulator/SimulatorMethods.h"
#include "platform/transport/JsonRpcTransport.h"
#include "platform/bridge/PluginRegistry.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/security/InMemoryKeychain.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

namespace fs = std::filesystem;

// A device for the plugins' load steps, as the program prepares one.
class Device {
public:
    // The root name carries the process id, so test processes running at the same time get
    // separate folders.
    Device() : root_(fs::temp_directory_path() / ("pellora-discovery-" + std::to_string(::getpid()))) {
        auto container = std::make_shared<AppContainer>(root_);
        std::error_code error;
        container->createFolders(error);
        AppContainer::setCurrent(container);
        setCurrentKeychain(std::make_shared<InMemoryKeychain>());
        // The main bundle reads from the container's resources folder, so it only exists after the
        // container is made current.
        Bundle::setMain(std::make_shared<Bundle>(container->bundleResourcesFolder()));
    }
    // Undoes each global set in the constructor and deletes the folder, ignoring any removal
    // error.
    ~Device() {
        AppContainer::setCurrent(nullptr);
        setCurrentKeychain(nullptr);
        Bundle::setMain(nullptr);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

private:
    fs::path root_;
};

// Any kind other than callback is reported as "promise".
std::string kindName(MethodReturnKind kind) { return kind == MethodReturnKind::callback ? "callback" : "promise"; }

TEST(Discovery, ListsEveryMethodOfEveryRegisteredPluginWithItsKind) {
    Device device;
    ManualClockScope clock;
    TestHost test;
    // Collects everything the output writes, so the answer can be read back once the server has
    // handled the request.
    std::FILE* file = std::tmpfile();
    auto output = std::make_shared<JsonRpcOutput>(file);
    BridgeRuntime runtime(BridgeHost::Parts{std::make_shared<EventRouter>(output), test.viewController, test.webView,
                                            {}, {}, {}});
    const auto classNames = PluginRegistry::shared().classNames();
    runtime.loadPlugins(classNames);
    JsonRpcServer server(runtime, output, simulatorTransportMethods({&runtime, nullptr, test.window}), {"pellora-app", "0"});
    // Newline framing puts each message on its own line, which the line-splitting loop below
    // depends on.
    output->useFraming(Framing::newline);
    server.handleMessage(R"({"jsonrpc":"2.0","id":1,"method":"rpc.discover"})");

    std::fflush(file);
    std::rewind(file);
    char buffer[1 << 16];
    std::string text;
    // Reads the whole file in 64 KiB chunks until fread returns 0.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    // The answer's line (load steps may have sent scripts before it).
    nlohmann::json answer;
    // Each complete line is parsed; lines without an "id" (notifications) are skipped, and the
    // last line with one is kept as the answer. A final piece without a newline is never parsed.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        if (auto line = nlohmann::json::parse(text.substr(start, end - start)); line.contains("id")) answer = line;
    std::map<std::string, std::string> listed;
    // Keyed by method name, so the comparison below ignores order but catches any duplicate,
    // missing or extra name.
    for (const auto& method : answer["result"]["methods"]) listed[method["name"]] = method["x-return-kind"];

    // What each class publishes, from a plugin of its own.
    std::map<std::string, std::string> expected{{"rpc.discover", "promise"}};
    for (const auto& className : classNames) {
        // A fresh plugin per class, made with the test host, only to read what it exports.
        auto plugin = PluginRegistry::shared().create(className, test.host.get());
        ASSERT_TRUE(plugin) << className;
        const auto exported = plugin->exportedPlugin();
        EXPECT_EQ(exported.identifier, className);
        for (const auto& entry : exported.pluginMethods) expected[exported.jsName + "." + entry.name] = kindName(entry.returnType);
        // Every plugin also publishes addListener and removeAllListeners, both as promises, on top
        // of its own table.
        expected[exported.jsName + ".addListener"] = "promise";
        expected[exported.jsName + ".removeAllListeners"] = "promise";
    }
    SimulatorMethods simulator;
    registerSimulatorMethods(simulator);
    // Every simulator transport method is listed as a promise.
    for (const auto& name : simulator.names()) expected[name] = "promise";

    EXPECT_EQ(listed, expected);
    // Guards against an empty registry, which would leave only rpc.discover and the simulator
    // methods and still let the map comparison pass.
    EXPECT_GE(classNames.size(), 9u);
    runtime.shutdown();
}

}  // namespace
