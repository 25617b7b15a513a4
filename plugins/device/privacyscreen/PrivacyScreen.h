#pragma once
// The privacy screen's implementation object: the cover presented over the
// content while the app is inactive, and the secure text field whose layer
// keeps the window out of screenshots and recordings.
//
// Threads: `enable` and `disable` come from call threads and write only the
// enabled flag there; every user-interface step (secure entry, presenting
// and dismissing the cover, the completions) is queued on the main queue in
// the order asked for. The notification handlers run on the posting thread
// (the main thread). The object is destroyed with its plugin, on the main
// thread; queued steps that find it gone only run their completion.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/bridge/WeakSelf.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

class PrivacyScreenPlugin;
class Layer;

struct PrivacyScreenConfig {
    bool enable = true;
    std::optional<std::string> imageName;
    std::optional<std::string> contentMode;
    std::optional<bool> preventScreenshots;  // absent counts as true
};

// The image view content mode of a configured name, compared after lower-casing; centre for any other name.
ViewContentMode contentModeNamed(const std::optional<std::string>& name);

// The cover: an over-full-screen controller showing the named image on the
// system background, or a plain gray view without an image name. It holds
// what is presented on it until it is dismissed (ViewController.h, "Covers").
std::shared_ptr<ViewController> makePrivacyViewController(const std::optional<std::string>& imageName,
                                                          const std::optional<std::string>& contentMode);

// The sublayer of a secure text field's layer that holds its secure content:
// the last one on system 17 and later, the first one before; none without sublayers.
std::shared_ptr<Layer> secureContentSublayer(const Layer& textFieldLayer, int systemMajorVersion);

class PrivacyScreen {
public:
    using Completion = std::function<void()>;

    // `plugin` does not keep the plugin alive: the plugin owns this object.
    PrivacyScreen(WeakSelf<PrivacyScreenPlugin>::Handle plugin, PrivacyScreenConfig config,
                  std::shared_ptr<Window> window);
    PrivacyScreen(const PrivacyScreen&) = delete;
    PrivacyScreen& operator=(const PrivacyScreen&) = delete;

    // Puts the secure text field's layer around the window's layer (once, and only with a window).
    void installScreenPrevention();
    void enable(Completion completion = {});
    void disable(Completion completion = {});
    void handleWillResignActiveNotification();
    void handleDidBecomeActiveNotification();
    void handleDidChangeStatusBarOrientationNotification();
    // Main queue: presents the cover over the top-most controller of the key window.
    void presentPrivacyScreen();

    bool isEnabled() const { return isEnabled_; }
    const PrivacyScreenConfig& config() const { return config_; }
    const std::shared_ptr<ViewController>& privacyViewController() const { return privacyViewController_; }
    const std::shared_ptr<TextField>& screenPrevent() const { return screenPrevent_; }
    const std::shared_ptr<Window>& window() const { return window_; }

private:
    // Queues the secure-entry change and then the completion on the main queue.
    void setSecureEntryLater(bool secure, Completion completion);
    std::shared_ptr<ViewController> findPresenter() const;

    WeakSelf<PrivacyScreenPlugin>::Handle plugin_;  // constant after construction
    const PrivacyScreenConfig config_;
    const std::shared_ptr<ViewController> privacyViewController_;
    std::atomic<bool> isEnabled_{false};
    std::shared_ptr<Window> window_;  // set by the constructor
    const std::shared_ptr<TextField> screenPrevent_ = std::make_shared<TextField>();
    WeakSelf<PrivacyScreen> weakSelf_{this};  // last: queued steps stop seeing this object first
};
