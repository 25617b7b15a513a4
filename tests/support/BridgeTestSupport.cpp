/*
 * Implements the recording doubles and the test host. RecordingChannel and RecordingSink append
 * each item under their mutex and return copies, and the sink's condition variable wakes waitFor
 * on each answer. ManualClockScope puts a manual clock on the shared main queue for its lifetime
 * and restores a system clock when destroyed. TestHost wires the recording channel, a window, a
 * web view and a view controller into one BridgeHost.
 */
#include "tests/support/BridgeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

// The JS name is dropped; only the event name and its data are kept.
void RecordingChannel::sendEvent(const std::string&, const std::string& event, const BridgeObject& data) {
    std::lock_guard lock(mutex_);
    sent_.push_back({"event", event, data, std::nullopt});
}

void RecordingChannel::sendWindowEvent(const std::string& event, const std::optional<std::string>& data) {
    std::lock_guard lock(mutex_);
    sent_.push_back({"window", event, {}, data});
}

void RecordingChannel::evaluateScript(const std::string& script) {
    std::lock_guard lock(mutex_);
    sent_.push_back({"script", script, {}, std::nullopt});
}

std::vector<RecordedEvent> RecordingChannel::sent() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so a test can inspect it while other threads keep appending.
    return sent_;
}

std::vector<std::string> RecordingChannel::eventNames(const std::string& kind) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& e : sent_)
        if (e.kind == kind) names.push_back(e.name);
    return names;
}

void RecordingChannel::clear() {
    std::lock_guard lock(mutex_);
    sent_.clear();
}

void RecordingSink::deliver(const BridgeCall&, const BridgeCallAnswer& answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
    // Notified under the lock, so the waiter's predicate sees the new answer once it wakes.
    delivered_.notify_all();
}

bool RecordingSink::waitFor(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate returns at once when enough answers have already arrived, and it survives
    // spurious wakeups; count is a total, not a number of new answers.
    return delivered_.wait_for(lock, timeout, [&] { return answers_.size() >= count; });
}

std::vector<BridgeCallAnswer> RecordingSink::answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
}

std::size_t RecordingSink::count() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
}

BridgeCallAnswer RecordingSink::single() const {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(answers_.size(), 1u);
    // With no answer, a default one lets the test go on past the failed expectation.
    return answers_.empty() ? BridgeCallAnswer{} : answers_.front();
}

ManualClockScope::ManualClockScope() : clock_(std::make_shared<ManualClock>()) {
    MainQueue::shared().reset();
    MainQueue::shared().setClock(clock_);
    MainQueue::shared().becomeMainThread();
}

ManualClockScope::~ManualClockScope() {
    MainQueue::shared().reset();
    MainQueue::shared().setClock(std::make_shared<SystemClock>());
}

void ManualClockScope::advance(std::chrono::milliseconds by) {
    clock_->advance(by);
    // Drains the main queue on the calling thread once the clock has moved.
    MainQueue::shared().drain();
}

TestHost::TestHost(BridgeObject pluginConfiguration, BridgeObject appSettings) {
    // The router is made over the recording channel that the tests read.
    events = std::make_shared<EventRouter>(channel);
    auto screen = makeRect(0, 0, 390, 844);
    window = std::make_shared<Window>(screen);
    webView = std::make_shared<WebView>(screen);
    auto hostView = std::make_shared<View>(screen);
    hostView->addSubview(webView);
    viewController = std::make_shared<WebHostViewController>(hostView);
    window->setRootViewController(viewController);
    window->makeKeyAndVisible();
    host = std::make_shared<BridgeHost>(BridgeHost::Parts{events, viewController, webView,
                                                          BridgeAppSettings::fromObject(appSettings),
                                                          std::move(pluginConfiguration), {}});
}

std::pair<CallPtr, std::shared_ptr<RecordingSink>> TestHost::makeCall(const std::string& method, BridgeObject options) const {
    // One counter for every host and thread, so call ids stay distinct within the process.
    static std::atomic<int> nextId{1};
    auto sink = std::make_shared<RecordingSink>();
    auto call = std::make_shared<BridgeCall>(std::to_string(nextId++), method, std::move(options), sink);
    return {call, sink};
}
