/*
 * Records each played id in one process-wide list under a mutex; played returns a copy and reset
 * empties it.
 */
#include "platform/ui/SystemSound.h"

SystemSoundPlayer& SystemSoundPlayer::shared() {
    static SystemSoundPlayer player;
    return player;
}

void SystemSoundPlayer::play(SystemSoundID sound) {
    std::lock_guard lock(mutex_);
    played_.push_back(sound);
}

std::vector<SystemSoundID> SystemSoundPlayer::played() const {
    std::lock_guard lock(mutex_);
    return played_;
}

void SystemSoundPlayer::reset() {
    std::lock_guard lock(mutex_);
    played_.clear();
}
