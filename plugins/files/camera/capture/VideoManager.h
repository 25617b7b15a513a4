#pragma once
// The capture library's video manager: plays a video file of the device in
// the library's player, as one asynchronous operation that completes when the
// player closes. One video at a time: a new one closes the player on screen.

#include <exception>
#include <functional>
#include <memory>

#include "plugins/files/camera/capture/CaptureOptions.h"

class VideoPlayerViewController;
class ViewController;

class VideoManager final : public std::enable_shared_from_this<VideoManager> {
public:
    // Nothing when playback completed; else the error it failed with (a
    // CaptureError for the library's own failures).
    using Completion = std::function<void(std::exception_ptr failure)>;

    explicit VideoManager(std::shared_ptr<ViewController> presenter);

    // 1. Plays the video; `completion` runs once, on the main queue.
    void playVideo(const PlayVideoOptions& options, Completion completion);

private:
    const std::shared_ptr<ViewController> presenter_;  // screens go over its topmost presented controller
    std::shared_ptr<VideoPlayerViewController> player_;  // main queue only
};
