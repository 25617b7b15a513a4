#include "platform/launch/ApplicationMain.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "PelloraBuildInfo.h"
#include "platform/launch/ApplicationMainOptions.h"
#include "platform/launch/ApplicationMainStartup.h"
#include "platform/launch/SimulatorTransport.h"
#include "platform/launch/StandardStreams.h"
#include "platform/bridge/BridgeRuntime.h"
#include "platform/bridge/HostNotifications.h"
#include "platform/transport/JsonRpcTransport.h"
#include "platform/bridge/PluginRegistry.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/WorkInProgress.h"
#include "platform/net/CookieStore.h"
#include "platform/security/FileKeychain.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Device.h"
#include "platform/ui/DeviceInformation.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowGeometry.h"

namespace {

[[noreturn]] void fail(const std::string& message, int exitCode) {
    logLine(LogLevel::error, std::string(kPelloraProgramName) + ": " + message);
    std::exit(exitCode);
}

// The default bundle sits beside the program, in the build tree and installed alike.
std::filesystem::path defaultBundleFolder() {
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return (program.parent_path() / kDefaultBundleFromProgram).lexically_normal();
}

// The exit code of a run whose standard output was closed under it, or was
// closed from the start, and of --help and --version that can't write.
constexpr int kOutputClosedExitCode = 3;

// The text of --help or --version, then the end of the process: 0 when it
// was all written, kOutputClosedExitCode (with a line saying why) when not.
[[noreturn]] void printAndExit(const std::string& text, const StandardStreams& streams) {
    errno = 0;
    int error = streams.outputWasClosed ? EBADF : 0;
    if (error == 0 && (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)) error = errno ? errno : EIO;
    if (error != 0) fail("can't write to standard output (" + std::string(std::strerror(error)) + ")", kOutputClosedExitCode);
    std::exit(0);
}

// What the command line and the environment ask for; ends the process for
// --help, --version and every usage error.
LaunchOptions launchOptions(int argc, char** argv, const StandardStreams& streams) {
    if (const char* level = std::getenv("PELLORA_LOG")) {
        auto threshold = parseLogThreshold(level);
        if (!threshold) fail(std::string("PELLORA_LOG: unknown level '") + level + "' (quiet, info or debug)", 2);
        setLogThreshold(*threshold);
    }
    auto line = parseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    switch (line.action) {
    case CommandLine::Action::launch: break;
    case CommandLine::Action::help: printAndExit(usageText(kPelloraProgramName), streams);
    case CommandLine::Action::version:
        printAndExit(std::string(kPelloraProgramName) + " " + kPelloraVersion + "\n", streams);
    case CommandLine::Action::usageError:
        logLine(LogLevel::error, std::string(kPelloraProgramName) + ": " + line.error);
        logLine(LogLevel::error, "Try '" + std::string(kPelloraProgramName) + " --help'.");
        std::exit(2);
    }
    return line.options;
}

BridgeObject section(const BridgeObject& configuration, const std::string& key) {
    if (auto* v = findValue(configuration, key); v && v->isObject()) return *v->getObject();
    return {};
}

// Waits until nothing in progress can still answer a call: no work in
// progress (call threads, the plugins' and stand-ins' queues, reply threads,
// transfers) and nothing due on the main queue. Checked on the main thread,
// where no other main-queue task runs meanwhile, so work passing between
// the main queue and the rest is found on one side or the other.
void quiesce() {
    MainQueue& mainQueue = MainQueue::shared();
    for (;;) {
        WorkInProgress::waitUntilNone();
        bool idle = false;
        mainQueue.sync([&] { idle = WorkInProgress::count() == 0 && !mainQueue.hasDueWork(); });
        if (idle) return;
    }
}

// The line of a run that stops because its standard output can take nothing.
std::string outputClosedLine(const std::string& reason) {
    return std::string(kPelloraProgramName) + ": standard output closed (" + reason + "), stopped";
}

// Step 1: the device root, as the options name it: its lock, folders and
// bundle, the keychain and the device's own data; ends the process when it
// can't be used, or when no answer could be written (before the root is touched).
struct PreparedDevice {
    DeviceRootLock lock;  // held while the program runs
    std::shared_ptr<AppContainer> container;
    BridgeObject configuration;
};

PreparedDevice prepareDeviceRoot(const LaunchOptions& options, const StandardStreams& streams) {
    StartupPlan plan;
    std::optional<DeviceRootLock> lock;
    try {
        plan = planStartup(options, defaultBundleFolder());
        if (streams.outputWasClosed) {
            logLine(LogLevel::error, outputClosedLine(std::strerror(EBADF)));
            std::exit(kOutputClosedExitCode);
        }
        lock.emplace(prepareDevice(plan));
    } catch (const StartupError& error) {
        fail(error.what(), error.exitCode);
    }
    auto container = std::make_shared<AppContainer>(plan.root);
    AppContainer::setCurrent(container);
    setCurrentKeychain(FileKeychain::open(container->root()));
    // The device's own data, as the keychain: the same identifier on every run on this root.
    DeviceInformation::current().keepVendorIdentifierIn(container->systemFolder() / "vendor-id");
    Bundle::setMain(std::make_shared<Bundle>(container->bundleResourcesFolder()));
    return {std::move(*lock), container, std::move(plan.configuration)};
}

// Step 2: the stand-ins the application runs on: the main queue (on the
// manual clock when asked), the shared application with its delegate, the
// window with the host view controller and the web view.
struct StandIns {
    std::shared_ptr<ManualClock> manualClock;  // none on the real clock
    std::shared_ptr<Window> window;
    std::shared_ptr<WebView> webView;
    std::shared_ptr<WebHostViewController> hostController;
};

StandIns buildStandIns(const LaunchOptions& options, const std::shared_ptr<ApplicationDelegate>& delegate) {
    StandIns standIns;
    MainQueue& mainQueue = MainQueue::shared();
    mainQueue.becomeMainThread();
    if (options.manualClock) {
        standIns.manualClock = std::make_shared<ManualClock>();
        mainQueue.setClock(standIns.manualClock);
    }

    Application& application = Application::shared();
    application.resetState(ApplicationState::active);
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
    standIns.window = window;
    standIns.webView = webView;
    standIns.hostController = hostController;
    return standIns;
}

// Step 3: the plugins and the transport, connected to the stand-ins; serves
// standard input until it ends and returns the exit code.
int connectAndServe(const PreparedDevice& device, const StandIns& standIns,
                    const std::shared_ptr<ApplicationDelegate>& delegate) {
    const auto& container = device.container;
    const BridgeObject& configuration = device.configuration;
    MainQueue& mainQueue = MainQueue::shared();
    Application& application = Application::shared();
    const auto& webView = standIns.webView;

    auto output = std::make_shared<JsonRpcOutput>(stdout);
    auto events = std::make_shared<EventRouter>(output);
    std::weak_ptr<WebView> page = webView;
    webView->setScriptChannel([output, page](const std::string& script, WebView::ScriptCompletion completion) {
        output->evaluateScript(script);
        auto view = page.lock();
        if (completion) completion(view ? view->scriptAnswer() : std::nullopt, std::nullopt);
    });
    BridgeAppSettings appSettings = BridgeAppSettings::fromObject(section(configuration, "app"));
    appSettings.cookieStore = std::make_shared<CookieStore>(cookieStoreFile(*container));
    BridgeRuntime runtime(BridgeHost::Parts{events, standIns.hostController, webView, std::move(appSettings),
                                            section(configuration, "plugins"), container->bundleResourcesFolder()});
    runtime.loadPlugins(PluginRegistry::shared().classNames());
    if (logs(LogLevel::debug)) {
        std::string loaded = "loaded plugins:";
        for (const auto& plugin : runtime.exportedPlugins()) loaded += " " + plugin.jsName;
        logLine(LogLevel::debug, loaded);
    }
    delegate->didFinishLaunchingWithOptions(application, {});
    // The host view appears once the main loop runs.
    mainQueue.async([] { NotificationCenter::defaultCenter().post(hostViewAppeared); });

    JsonRpcServer server(runtime, output, simulatorTransportMethods({&runtime, delegate, standIns.window}),
                         {kPelloraProgramName, kPelloraVersion});
    std::thread reader([&] {
        server.serve(STDIN_FILENO);
        quiesce();
        // What is still open waits for input that can't come (a prompt, a
        // screen still up, a watch, a timer not yet due).
        server.endOpenCalls();
        mainQueue.stop();
    });
    mainQueue.run();
    reader.join();
    runtime.shutdown();
    if (output->isClosed()) {
        logLine(LogLevel::error, outputClosedLine(output->closedReason()));
        return kOutputClosedExitCode;
    }
    return 0;
}

}  // namespace

int UIApplicationMain(int argc, char** argv, const std::optional<std::string>&, const std::string& delegateClassName) {
    // Before anything is opened: a closed stream's number must not go to a file of ours.
    const StandardStreams streams = claimStandardStreams();
    // A closed standard output shows as a failed write (EPIPE), which ends serving.
    std::signal(SIGPIPE, SIG_IGN);
    // A launch that can't start ends the process, as the platform's would.
    const LaunchOptions options = launchOptions(argc, argv, streams);
    auto delegate = ApplicationDelegateClasses::create(delegateClassName);
    if (!delegate) fail("unknown application delegate class " + delegateClassName, 1);
    const PreparedDevice device = prepareDeviceRoot(options, streams);
    const StandIns standIns = buildStandIns(options, delegate);
    return connectAndServe(device, standIns, delegate);
}
