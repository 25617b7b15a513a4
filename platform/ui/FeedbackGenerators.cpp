/*
 * Each generator records one playback on the shared hardware, tagged by kind and by the platform
 * number of its style or type. It then clears its prepared flag, even when nothing was played.
 */
#include "platform/ui/FeedbackGenerators.h"

#include "platform/ui/HapticEngine.h"

namespace {
void play(const char* kind, int value) {
    auto& hardware = HapticHardware::current();
    // Unsupported hardware records nothing.
    if (hardware.supportsHaptics()) hardware.record({kind, value});
}
}  // namespace

void ImpactFeedbackGenerator::impactOccurred() {
    play("impact", static_cast<int>(style_));
    consumePreparation();
}

void NotificationFeedbackGenerator::notificationOccurred(NotificationFeedbackType type) {
    play("notification", static_cast<int>(type));
    consumePreparation();
}

void SelectionFeedbackGenerator::selectionChanged() {
    play("selection", 0);
    consumePreparation();
}
