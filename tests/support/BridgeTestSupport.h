#pragma once
// Test doubles for plugin tests: a web channel and a call sink that record
// what the runtime would send, a host with a window, and a manual clock on
// the main queue for the test's lifetime.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/bridge/BridgeCall.h"
#include "platform/bridge/BridgeHost.h"
#include "platform/bridge/WebChannel.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Window.h"

struct RecordedEvent {
    std::string kind;  // "event", "window" or "script"
    std::string name;  // event name, or the script text
    BridgeObject data;
    std::optional<std::string> text;  // window event data
};

class RecordingChannel final : public WebChannel {
public:
    void sendEvent(const std::string& jsName, const std::string& event, const BridgeObject& data) override;
    void sendWindowEvent(const std::string& event, const std::optional<std::string>& data) override;
    void evaluateScript(const std::string& script) override;

    std::vector<RecordedEvent> sent() const;
    std::vector<std::string> eventNames(const std::string& kind = "event") const;
    void clear();

private:
    mutable std::mutex mutex_;  // answers come from several threads
    std::vector<RecordedEvent> sent_;
};

class RecordingSink final : public BridgeCallSink {
public:
    void deliver(const BridgeCall& call, const BridgeCallAnswer& answer) override;
    std::vector<BridgeCallAnswer> answers() const;
    std::size_t count() const;
    // The only answer; fails the test when there is not exactly one.
    BridgeCallAnswer single() const;
    // Waits until that many answers arrived (from any thread); false when
    // they did not within the time-out (real time: a bound, not a pause).
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable delivered_;
    std::vector<BridgeCallAnswer> answers_;
};

// Sets a manual clock on the main queue and makes the test thread its main thread.
class ManualClockScope {
public:
    ManualClockScope();
    ~ManualClockScope();
    void advance(std::chrono::milliseconds by);  // and drain
    void drain() { MainQueue::shared().drain(); }
    ManualClock& clock() { return *clock_; }

private:
    std::shared_ptr<ManualClock> clock_;
};

// A host with a 390 x 844 window, a host view controller and a web view.
struct TestHost {
    explicit TestHost(BridgeObject pluginConfiguration = {}, BridgeObject appSettings = {});

    std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
    std::shared_ptr<EventRouter> events;
    std::shared_ptr<Window> window;
    std::shared_ptr<WebHostViewController> viewController;
    std::shared_ptr<WebView> webView;
    std::shared_ptr<BridgeHost> host;

    // Makes a call whose answers go to a fresh sink.
    std::pair<CallPtr, std::shared_ptr<RecordingSink>> makeCall(const std::string& method, BridgeObject options = {}) const;
};

// An application delegate that only holds the window (where plugins look for it first).
class WindowOnlyDelegate final : public ApplicationDelegate {
public:
    std::shared_ptr<Window> window() const override { return window_; }
    void setWindow(std::shared_ptr<Window> window) override { window_ = std::move(window); }
    bool didFinishLaunchingWithOptions(Application&, const PlatformDictionary&) override { return true; }
    void applicationWillResignActive(Application&) override {}
    void applicationDidEnterBackground(Application&) override {}
    void applicationWillEnterForeground(Application&) override {}
    void applicationDidBecomeActive(Application&) override {}
    void applicationWillTerminate(Application&) override {}
    bool openURL(Application&, const Url&, const PlatformDictionary&) override { return false; }
    bool continueUserActivity(Application&, const UserActivity&, RestorationHandler) override { return false; }

private:
    std::shared_ptr<Window> window_;
};
