/*
 * Boots the simulated device and host in a fixed order. It parses the options, prepares the device
 * root, installs the container, keychain and main bundle, and reads the configuration. It then
 * claims the main queue before it builds the application, window, web view and bridge runtime. The
 * web side talks JSON-RPC over standard input and output: a reader thread serves stdin while the
 * calling thread runs the main queue. When input ends, the reader waits for the runtime to go
 * quiet and stops the queue, which lets the launch function shut the runtime down and return.
 */
#include "platform/bridge/ApplicationMain.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/bridge/BridgeJson.h"
#include "platform/bridge/BridgeLog.h"
#include "platform/bridge/BridgeRuntime.h"
#include "platform/bridge/HostNotifications.h"
#include "platform/bridge/JsonRpcTransport.h"
#include "platform/bridge/PluginRegistry.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/security/FileKeychain.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowGeometry.h"

namespace {

struct LaunchOptions {
    // This path is relative and is made absolute against the working directory when the container
    // is created.
    std::filesystem::path root = ".pellora-device";
    std::optional<std::filesystem::path> config;
    bool manualClock = false;
};

std::optional<LaunchOptions> parseOptions(int argc, char** argv) {
    LaunchOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A flag without its value falls through to the usage error. For example, a trailing
        // "--root" matches no branch and prints the usage.
        if (arg == "--root" && i + 1 < argc) options.root = argv[++i];
        else if (arg == "--config" && i + 1 < argc) options.config = argv[++i];
        else if (arg == "--manual-clock") options.manualClock = true;
        else {
            std::cerr << "usage: " << argv[0] << " [--root DIR] [--config FILE] [--manual-clock]\n";
            return std::nullopt;
        }
    }
    return options;
}

void writeIfMissing(const std::filesystem::path& path, const nlohmann::json& content) {
    // Existing files are left as they are, so edits to the bundle's files survive later launches.
    if (std::filesystem::exists(path)) return;
    std::ofstream out(path);
    out << content.dump(2) << '\n';
}

// The device's first run: folders, the bundle's information dictionary and an
// empty runtime configuration.
bool prepareDevice(const AppContainer& container) {
    std::error_code error;
    if (!container.createFolders(error)) {
        std::cerr << "Cannot prepare the device root " << container.root() << ": " << error.message() << '\n';
        return false;
    }
    writeIfMissing(container.bundleResourcesFolder() / "Info.json",
                   {{"CFBundleDisplayName", "Pellora"},
                    {"CFBundleIdentifier", "app.pellora.shell"},
                    {"CFBundleVersion", "1"},
                    {"CFBundleShortVersionString", "1.0.0"},
                    {"CFBundleDevelopmentRegion", "en"}});
    writeIfMissing(container.bundleResourcesFolder() / "pellora.config.json",
                   {{"app", nlohmann::json::object()}, {"plugins", nlohmann::json::object()}});
    return true;
}

std::optional<BridgeObject> readConfiguration(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) {
        std::cerr << "Cannot read the configuration " << path << '\n';
        return std::nullopt;
    }
    // Parsing without exceptions turns malformed JSON into a discarded value, which the is_object
    // test rejects like any non-object.
    auto json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_object()) {
        std::cerr << "The configuration " << path << " is not a JSON object\n";
        return std::nullopt;
    }
    return *fromJson(json).getObject();
}

BridgeObject section(const BridgeObject& configuration, const std::string& key) {
    // A missing section, or one that is not an object, gives an empty object, so the runtime
    // always receives some settings.
    if (auto* v = findValue(configuration, key); v && v->isObject()) return *v->getObject();
    return {};
}

// Waits until the call threads are idle and the main queue has nothing due.
void quiesce(BridgeRuntime& runtime) {
    // The two waits are repeated until one pass finds both the call threads idle and no main-queue
    // work due, since either side may have queued work for the other in the meantime.
    for (;;) {
        runtime.waitForCallThreads();
        MainQueue::shared().sync([] {});
        if (runtime.callThreadsIdle() && !MainQueue::shared().hasDueWork()) return;
    }
}

}  // namespace

int UIApplicationMain(int argc, char** argv, const std::optional<std::string>&, const std::string& delegateClassName) {
    // A launch that can't start ends the process, as the platform's would.
    auto options = parseOptions(argc, argv);
    // Exit status 2 is used for bad usage or configuration, and 1 for a device or delegate
    // failure.
    if (!options) std::exit(2);
    auto container = std::make_shared<AppContainer>(std::filesystem::absolute(options->root));
    if (!prepareDevice(*container)) std::exit(1);
    AppContainer::setCurrent(container);
    setCurrentKeychain(std::make_shared<FileKeychain>(container->root()));
    Bundle::setMain(std::make_shared<Bundle>(container->bundleResourcesFolder()));
    // Without --config this reads the file that prepareDevice wrote if it was missing, so a first
    // run always finds a configuration.
    auto configuration = readConfiguration(options->config.value_or(container->bundleResourcesFolder() / "pellora.config.json"));
    if (!configuration) std::exit(2);

    MainQueue& mainQueue = MainQueue::shared();
    // This is called on the thread that later runs mainQueue.run(), and before the reader thread
    // exists.
    mainQueue.becomeMainThread();
    std::shared_ptr<ManualClock> manualClock;
    // Without the manual clock the queue keeps its own clock.
    if (options->manualClock) {
        manualClock = std::make_shared<ManualClock>();
        mainQueue.setClock(manualClock);
    }

    Application& application = Application::shared();
    application.resetState(ApplicationState::active);
    auto delegate = ApplicationDelegateClasses::create(delegateClassName);
    if (!delegate) {
        std::cerr << "Unknown application delegate class " << delegateClassName << '\n';
        std::exit(1);
    }
    application.setDelegate(delegate);

    // The window, the host view controller and the web view, as the main interface would make them.
    auto screenSize = Device::current().screenSize();
    auto screen = makeRect(0, 0, screenSize.width, screenSize.height);
    auto window = std::make_shared<Window>(screen);
    auto webView = std::make_shared<WebView>(screen);
    auto hostView = std::make_shared<View>(screen);
    hostView->addSubview(webView);
    auto hostController = std::make_shared<WebHostViewController>(hostView);
    window->setRootViewController(hostController);
    window->makeKeyAndVisible();
    auto scene = std::make_shared<WindowScene>();
    scene->addWindow(window);
    ConnectedScenes::shared().connect(scene);
    delegate->setWindow(window);

    auto output = std::make_shared<JsonRpcOutput>(stdout);
    auto events = std::make_shared<EventRouter>(output);
    std::weak_ptr<WebView> page = webView;
    // Scripts go to the client as JSON-RPC output. The weak pointer keeps the closure from owning
    // the web view that stores it. A completion gets the view's scriptAnswer, or nothing once the
    // view is gone, and never an error.
    webView->setScriptChannel([output, page](const std::string& script, WebView::ScriptCompletion completion) {
        output->evaluateScript(script);
        auto view = page.lock();
        if (completion) completion(view ? view->scriptAnswer() : std::nullopt, std::nullopt);
    });
    BridgeRuntime runtime(BridgeHost::Parts{events, hostController, webView,
                                            BridgeAppSettings::fromObject(section(*configuration, "app")),
                                            section(*configuration, "plugins"), container->bundleResourcesFolder()});
    // Plugins are loaded before the delegate hears that the launch finished.
    runtime.loadPlugins(PluginRegistry::shared().classNames());
    delegate->didFinishLaunchingWithOptions(application, {});
    // The host view appears once the main loop runs.
    mainQueue.async([] { NotificationCenter::defaultCenter().post(hostViewAppeared); });

    SimulatorContext context{&runtime, delegate, window};
    JsonRpcServer server(runtime, output, context);
    // The reader captures server, runtime and mainQueue by reference, and it is joined before any
    // of them goes out of scope.
    std::thread reader([&] {
        server.serve(stdin);
        quiesce(runtime);
        mainQueue.stop();
    });
    // This blocks on the calling thread until the reader stops the queue after end of input.
    mainQueue.run();
    reader.join();
    // The runtime shuts down only after the reader has finished, so no served request overlaps it.
    runtime.shutdown();
    return 0;
}
