#pragma once
// The device's haptic hardware and the haptic engine that plays patterns on it.
//
// `HapticHardware::current()` is the device's actuator: whether it supports
// haptics, the failure points a test injects, and a record of everything
// played on it (feedback generators and engine patterns alike). An engine
// that plays a pattern stays running on the hardware until the pattern's time
// has passed on the main queue's clock; a haptic server reset in that window
// stops it and calls its reset handler.

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

enum class HapticFailurePoint { engineCreation, engineStart, pattern, player, playerStart };

struct HapticEngineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One thing the actuator played. kind: "impact", "notification", "selection"
// (value: the platform's style or type number) or "continuous" (duration in
// seconds, intensity and sharpness).
struct HapticPlayback {
    std::string kind;
    int value = 0;
    double duration = 0;
    double intensity = 0;
    double sharpness = 0;
    bool operator==(const HapticPlayback&) const = default;
};

class HapticEngine;

class HapticHardware {
public:
    static HapticHardware& current();

    bool supportsHaptics() const;
    void setSupportsHaptics(bool supported);
    void setFailure(HapticFailurePoint point, bool fails = true);
    bool fails(HapticFailurePoint point) const;

    void record(HapticPlayback playback);
    std::vector<HapticPlayback> played() const;
    void clearPlayed();

    // Engines playing now.
    std::size_t runningEngineCount() const;
    // The haptic server restarts: every running engine stops and its reset handler runs.
    void resetServer();

    // Back to supported hardware with no failures, nothing played, nothing running.
    void reset();

private:
    friend class HapticEngine;
    friend class HapticPatternPlayer;
    void keepRunning(const std::shared_ptr<HapticEngine>& engine, double seconds);
    void forget(const HapticEngine* engine);

    mutable std::mutex mutex_;  // guards the fields below
    bool supported_ = true;
    std::set<HapticFailurePoint> failures_;
    std::vector<HapticPlayback> played_;
    std::vector<std::shared_ptr<HapticEngine>> running_;
};

struct HapticCapabilities {
    bool supportsHaptics = false;
};

enum class HapticEventParameterID { hapticIntensity, hapticSharpness };

struct HapticEventParameter {
    HapticEventParameterID parameterID;
    double value = 0;
};

struct HapticEvent {
    enum class Type { hapticContinuous, hapticTransient };
    Type type = Type::hapticContinuous;
    std::vector<HapticEventParameter> parameters;
    double relativeTime = 0;
    double duration = 0;
};

struct HapticDynamicParameter {
    HapticEventParameterID parameterID;
    double value = 0;
    double relativeTime = 0;
};

class HapticPattern {
public:
    // Throws HapticEngineError when the pattern is refused.
    HapticPattern(std::vector<HapticEvent> events, std::vector<HapticDynamicParameter> parameters);
    const std::vector<HapticEvent>& events() const { return events_; }

private:
    std::vector<HapticEvent> events_;
};

class HapticPatternPlayer {
public:
    HapticPatternPlayer(std::shared_ptr<HapticEngine> engine, HapticPattern pattern);
    // Plays the pattern; throws HapticEngineError when it can't.
    void start(double atTime);

private:
    std::shared_ptr<HapticEngine> engine_;
    HapticPattern pattern_;
};

class HapticEngine : public std::enable_shared_from_this<HapticEngine> {
    struct Key {
        explicit Key() = default;
    };

public:
    // Made through `make` only.
    explicit HapticEngine(Key) {}
    static HapticCapabilities capabilitiesForHardware();
    // Throws HapticEngineError when no engine can be made.
    static std::shared_ptr<HapticEngine> make();

    // Throws HapticEngineError when the engine can't start.
    void start();
    bool isRunning() const;
    void setResetHandler(std::function<void()> handler);
    std::shared_ptr<HapticPatternPlayer> makePlayer(const HapticPattern& pattern);

private:
    friend class HapticHardware;
    friend class HapticPatternPlayer;
    void stopForReset();
    std::function<void()> resetHandler() const;

    mutable std::mutex mutex_;  // guards the fields below
    bool running_ = false;
    std::function<void()> resetHandler_;
};
