#pragma once
// The capture library's own screens: the photo editor and the video player.
// The user's side (a test, or "sim/screen" through UserActionScreen) ends
// them; each tells its owner once, after it has been dismissed.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Url.h"
#include "platform/photos/PlatformImage.h"
#include "platform/ui/UserActionScreen.h"
#include "platform/ui/ViewController.h"

class PhotoEditorViewController final : public ViewController, public UserActionScreen {
public:
    // The edited image, or nothing when the user cancelled.
    using Completion = std::function<void(std::optional<PlatformImage>)>;

    PhotoEditorViewController(PlatformImage image, Completion completion);

    std::string typeName() const override { return "PhotoEditor"; }
    // The image as edited so far (shown upright).
    PlatformImage image() const;
    // The user turns the photo a quarter turn clockwise.
    void rotateClockwise();
    void done();
    void cancel();

    // "rotate", "done", "cancel".
    std::vector<std::string> userActions() const override;
    bool performUserAction(const std::string& action, const std::optional<std::string>& detail) override;

private:
    // Gone with the screen below it: cancelled.
    void leftWithPresenter() override { cancel(); }
    void end(std::optional<PlatformImage> result);

    mutable std::mutex editorMutex_;  // guards image_ and completion_
    PlatformImage image_;
    Completion completion_;
};

class VideoPlayerViewController final : public ViewController, public UserActionScreen {
public:
    // Nothing when the video played to its end or the user closed the player; else the failure's text.
    using Completion = std::function<void(std::optional<std::string> failure)>;

    VideoPlayerViewController(Url video, Completion completion);

    std::string typeName() const override { return "VideoPlayer"; }
    const Url& video() const { return video_; }
    // The user closes the player (or the video ends).
    void close();
    // Playback fails.
    void fail(const std::string& reason);

    // "close", "fail" (the detail: the reason).
    std::vector<std::string> userActions() const override;
    bool performUserAction(const std::string& action, const std::optional<std::string>& detail) override;

private:
    // Gone with the screen below it: closed.
    void leftWithPresenter() override { close(); }
    void end(std::optional<std::string> failure);

    const Url video_;
    std::mutex playerMutex_;  // guards completion_
    Completion completion_;
};
