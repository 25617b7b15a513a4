/*
 * The hardware is a process-wide singleton. Under one mutex it keeps the injected failure points,
 * the list of playbacks and the engines now running, holding each engine by shared_ptr. Starting a
 * player records each pattern event and registers the engine until the pattern's end time. A
 * main-queue task then removes the engine again through a weak pointer. resetServer takes the
 * whole running list, stops each engine and calls its reset handler.
 */
#include "platform/ui/HapticEngine.h"

#include <algorithm>
#include <chrono>

#include "platform/foundation/MainQueue.h"

HapticHardware& HapticHardware::current() {
    static HapticHardware hardware;
    return hardware;
}

bool HapticHardware::supportsHaptics() const {
    std::lock_guard lock(mutex_);
    return supported_;
}

void HapticHardware::setSupportsHaptics(bool supported) {
    std::lock_guard lock(mutex_);
    supported_ = supported;
}

void HapticHardware::setFailure(HapticFailurePoint point, bool fails) {
    std::lock_guard lock(mutex_);
    if (fails) failures_.insert(point);
    else failures_.erase(point);
}

bool HapticHardware::fails(HapticFailurePoint point) const {
    std::lock_guard lock(mutex_);
    return failures_.count(point) != 0;
}

void HapticHardware::record(HapticPlayback playback) {
    std::lock_guard lock(mutex_);
    played_.push_back(std::move(playback));
}

std::vector<HapticPlayback> HapticHardware::played() const {
    std::lock_guard lock(mutex_);
    return played_;
}

void HapticHardware::clearPlayed() {
    std::lock_guard lock(mutex_);
    played_.clear();
}

std::size_t HapticHardware::runningEngineCount() const {
    std::lock_guard lock(mutex_);
    return running_.size();
}

void HapticHardware::resetServer() {
    std::vector<std::shared_ptr<HapticEngine>> engines;
    {
        std::lock_guard lock(mutex_);
        // The list is swapped out under the lock, and engines are stopped and handlers called
        // outside it. A handler may then call back into the hardware without relocking the
        // non-recursive mutex.
        engines.swap(running_);
    }
    for (const auto& engine : engines) {
        engine->stopForReset();
        if (auto handler = engine->resetHandler()) handler();
    }
}

void HapticHardware::reset() {
    std::lock_guard lock(mutex_);
    supported_ = true;
    failures_.clear();
    played_.clear();
    // Running engines are dropped without stopping them or calling their handlers; their queued
    // removal tasks later find nothing.
    running_.clear();
}

void HapticHardware::keepRunning(const std::shared_ptr<HapticEngine>& engine, double seconds) {
    {
        std::lock_guard lock(mutex_);
        // An engine is listed at most once; playing again while running schedules one more removal
        // task.
        if (std::find(running_.begin(), running_.end(), engine) == running_.end()) running_.push_back(engine);
    }
    std::weak_ptr<HapticEngine> weak = engine;
    // Fractional seconds become nanoseconds, truncated: 0.25 gives 250,000,000 ns.
    auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
    // this is the static singleton, so the task may capture it; the weak pointer lets an engine
    // nobody owns any more simply be skipped.
    MainQueue::shared().asyncAfter(delay, [this, weak] {
        if (auto e = weak.lock()) forget(e.get());
    });
}

void HapticHardware::forget(const HapticEngine* engine) {
    std::lock_guard lock(mutex_);
    // Matched by address, so the task needs no strong reference to find its entry.
    std::erase_if(running_, [engine](const auto& e) { return e.get() == engine; });
}

HapticPattern::HapticPattern(std::vector<HapticEvent> events, std::vector<HapticDynamicParameter>)
    : events_(std::move(events)) {
    // A thrown error means no pattern object exists.
    if (HapticHardware::current().fails(HapticFailurePoint::pattern)) throw HapticEngineError("The pattern is invalid");
}

HapticPatternPlayer::HapticPatternPlayer(std::shared_ptr<HapticEngine> engine, HapticPattern pattern)
    : engine_(std::move(engine)), pattern_(std::move(pattern)) {}

void HapticPatternPlayer::start(double) {
    auto& hardware = HapticHardware::current();
    // An injected start failure is reported before the engine's running state is checked.
    if (hardware.fails(HapticFailurePoint::playerStart)) throw HapticEngineError("The player could not start");
    if (!engine_->isRunning()) throw HapticEngineError("The engine is not running");
    // end is the latest event end: events at 0 lasting 0.5 and at 1.0 lasting 0.2 give 1.2. With
    // no events it stays 0, and the engine is removed after no delay.
    double end = 0;
    for (const auto& event : pattern_.events()) {
        HapticPlayback playback{"continuous", 0, event.duration, 0, 0};
        // A transient keeps the event's duration; only the kind changes.
        if (event.type == HapticEvent::Type::hapticTransient) playback.kind = "transient";
        for (const auto& p : event.parameters) {
            // Every parameter other than intensity is taken as sharpness; when an ID repeats, the
            // last value wins.
            if (p.parameterID == HapticEventParameterID::hapticIntensity) playback.intensity = p.value;
            else playback.sharpness = p.value;
        }
        hardware.record(playback);
        end = std::max(end, event.relativeTime + event.duration);
    }
    // The engine counts as running on the hardware until end seconds on the main queue.
    hardware.keepRunning(engine_, end);
}

HapticCapabilities HapticEngine::capabilitiesForHardware() {
    return {HapticHardware::current().supportsHaptics()};
}

std::shared_ptr<HapticEngine> HapticEngine::make() {
    if (HapticHardware::current().fails(HapticFailurePoint::engineCreation))
        throw HapticEngineError("The haptic engine could not be created");
    // Key is private, so only make can construct; the shared_ptr lets makePlayer use
    // shared_from_this.
    return std::make_shared<HapticEngine>(Key{});
}

void HapticEngine::start() {
    if (HapticHardware::current().fails(HapticFailurePoint::engineStart))
        throw HapticEngineError("The haptic engine could not start");
    std::lock_guard lock(mutex_);
    running_ = true;
}

bool HapticEngine::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void HapticEngine::setResetHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    resetHandler_ = std::move(handler);
}

std::function<void()> HapticEngine::resetHandler() const {
    std::lock_guard lock(mutex_);
    return resetHandler_;
}

std::shared_ptr<HapticPatternPlayer> HapticEngine::makePlayer(const HapticPattern& pattern) {
    if (HapticHardware::current().fails(HapticFailurePoint::player))
        throw HapticEngineError("The pattern player could not be made");
    // The player holds the engine by shared_ptr, so the engine lives as long as any player.
    return std::make_shared<HapticPatternPlayer>(shared_from_this(), pattern);
}

// Only clears the running flag; the hardware calls the reset handler afterwards.
void HapticEngine::stopForReset() {
    std::lock_guard lock(mutex_);
    running_ = false;
}
