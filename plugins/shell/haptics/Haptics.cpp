/*
 * Turns feedback requests into platform feedback generators and the haptic engine. Impact and
 * notification feedback build a fresh generator for each call. Selection feedback keeps one
 * generator from selectionStart to selectionEnd, so selectionChanged can reuse it. A timed
 * vibration plays one continuous engine event, and falls back to the system vibration sound when
 * the length is out of range, the hardware lacks haptics or the engine throws.
 */
#include "plugins/shell/haptics/Haptics.h"

#include <cmath>

#include "platform/ui/HapticEngine.h"
#include "platform/ui/SystemSound.h"

void Haptics::impact(ImpactFeedbackStyle style) {
    ImpactFeedbackGenerator generator(style);
    generator.impactOccurred();
}

void Haptics::notification(NotificationFeedbackType type) {
    NotificationFeedbackGenerator generator;
    generator.notificationOccurred(type);
}

void Haptics::selectionStart() {
    // Replaces any generator left over from an earlier start.
    selectionFeedbackGenerator = std::make_unique<SelectionFeedbackGenerator>();
    selectionFeedbackGenerator->prepare();
}

void Haptics::selectionChanged() {
    // Before selectionStart, or after selectionEnd, this does nothing.
    if (!selectionFeedbackGenerator) return;
    selectionFeedbackGenerator->selectionChanged();
    selectionFeedbackGenerator->prepare();
}

void Haptics::selectionEnd() { selectionFeedbackGenerator.reset(); }

void Haptics::vibrate() { AudioServicesPlaySystemSound(kSystemSoundID_Vibrate); }

void Haptics::vibrate(double seconds) {
    // A length the engine can't play (negative, not a number, too long) buzzes instead.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > kLongestVibration) {
        vibrate();
        return;
    }
    if (!HapticEngine::capabilitiesForHardware().supportsHaptics) {
        vibrate();
        return;
    }
    try {
        auto engine = HapticEngine::make();
        engine->start();
        // The engine owns its reset handler, so the handler holds only a weak reference; a strong
        // one would form a cycle that keeps the engine alive.
        std::weak_ptr<HapticEngine> weakEngine = engine;
        engine->setResetHandler([weakEngine] {
            auto restarting = weakEngine.lock();
            if (!restarting) return;
            try {
                restarting->start();
            } catch (const HapticEngineError&) {
                AudioServicesPlaySystemSound(kSystemSoundID_Vibrate);
            }
        });
        HapticEvent event{HapticEvent::Type::hapticContinuous,
                          {{HapticEventParameterID::hapticIntensity, 1.0}, {HapticEventParameterID::hapticSharpness, 1.0}},
                          0,
                          seconds};
        HapticPattern pattern({event}, {});
        auto player = engine->makePlayer(pattern);
        player->start(0);
    } catch (const HapticEngineError&) {
        vibrate();
    }
}
