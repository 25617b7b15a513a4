#pragma once
// The system sound player: plays sounds by id and records each one played.

#include <mutex>
#include <vector>

using SystemSoundID = unsigned;

// The vibrate sound: a fixed-length buzz on phones.
inline constexpr SystemSoundID kSystemSoundID_Vibrate = 4095;

class SystemSoundPlayer {
public:
    static SystemSoundPlayer& shared();

    void play(SystemSoundID sound);
    std::vector<SystemSoundID> played() const;
    void reset();

private:
    mutable std::mutex mutex_;  // guards played_
    std::vector<SystemSoundID> played_;
};

inline void AudioServicesPlaySystemSound(SystemSoundID sound) { SystemSoundPlayer::shared().play(sound); }
