#pragma once
// Tactile feedback: impacts, notification feedback, selection feedback and
// vibrations of a given length, with the system vibration sound as fallback.
// Every operation runs on the main queue, where `selectionFeedbackGenerator`
// is confined.

#include <memory>

#include "platform/ui/FeedbackGenerators.h"

class Haptics final {
public:
    // Longest vibration the haptic engine plays in one continuous event (seconds).
    static constexpr double kLongestVibration = 30.0;

    void impact(ImpactFeedbackStyle style);
    void notification(NotificationFeedbackType type);
    void selectionStart();
    void selectionChanged();
    void selectionEnd();
    void vibrate();
    void vibrate(double seconds);

    bool hasSelectionGenerator() const { return selectionFeedbackGenerator != nullptr; }

private:
    std::unique_ptr<SelectionFeedbackGenerator> selectionFeedbackGenerator;
};
