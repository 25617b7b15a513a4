/*
 * Builds the privacy cover and the screenshot guard, and drives both from the app's activity
 * notifications. The constructor makes the cover, enables it when configured, and wraps the
 * window's layer inside a secure text field's layer. `enable` and `disable` set a flag at once and
 * queue the field's secure-entry change on the main queue. Resigning active queues the cover's
 * presentation over the top-most controller of a foreground scene's key window, falling back to
 * the host's controller; becoming active queues its dismissal.
 */
#include "plugins/device/privacyscreen/PrivacyScreen.h"

#include <algorithm>

#include "platform/bridge/BridgeHost.h"
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Device.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowGeometry.h"
#include "plugins/device/privacyscreen/PrivacyScreenPlugin.h"

// For example "ScaleAspectFit" gives scaleAspectFit, while "fill" or an absent name gives center.
ViewContentMode contentModeNamed(const std::optional<std::string>& name) {
    if (!name) return ViewContentMode::center;
    const auto lower = Ascii::lowerCased(*name);
    if (lower == "scaleaspectfill") return ViewContentMode::scaleAspectFill;
    if (lower == "scaleaspectfit") return ViewContentMode::scaleAspectFit;
    if (lower == "scaletofill") return ViewContentMode::scaleToFill;
    return ViewContentMode::center;
}

std::shared_ptr<ViewController> makePrivacyViewController(const std::optional<std::string>& imageName,
                                                          const std::optional<std::string>& contentMode) {
    auto controller = std::make_shared<ViewController>();
    controller->setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
    // A screen asked for while the cover is up comes up once it has gone, never unseen above it.
    controller->setHoldsPresentations(true);
    auto view = controller->view();
    // An absent or empty name both give the plain gray cover.
    if (imageName && !imageName->empty()) {
        view->setBackgroundColor(Color::systemBackground());
        // Sized once, from the bounds the view has now.
        auto imageView = std::make_shared<ImageView>(Rect{{0, 0}, view->bounds().size});
        imageView->setContentMode(contentModeNamed(contentMode));
        imageView->setClipsToBounds(true);
        imageView->setImage(Image::named(*imageName));
        view->addSubview(imageView);
    } else {
        view->setBackgroundColor(Color::gray());
    }
    return controller;
}

std::shared_ptr<Layer> secureContentSublayer(const Layer& textFieldLayer, int systemMajorVersion) {
    auto sublayers = textFieldLayer.sublayers();
    if (sublayers.empty()) return nullptr;
    return systemMajorVersion >= 17 ? sublayers.back() : sublayers.front();
}

// The cover's initializer reads `config_`, which is declared before it and so is already moved in.
PrivacyScreen::PrivacyScreen(WeakSelf<PrivacyScreenPlugin>::Handle plugin, PrivacyScreenConfig config,
                             std::shared_ptr<Window> window)
    : plugin_(std::move(plugin)),
      config_(std::move(config)),
      privacyViewController_(makePrivacyViewController(config_.imageName, config_.contentMode)) {
    // Runs before `window_` is set, but `enable` only queues its user-interface step, so the field
    // changes later on the main queue.
    if (config_.enable) enable();
    window_ = std::move(window);
    if (config_.preventScreenshots.value_or(true)) installScreenPrevention();
}

void PrivacyScreen::installScreenPrevention() {
    if (!window_) return;
    auto subviews = window_->subviews();
    // Keeps the call repeatable: a field already in the window is not added or constrained again.
    if (std::find(subviews.begin(), subviews.end(), screenPrevent_) != subviews.end()) return;
    window_->addSubview(screenPrevent_);
    for (auto attribute : {LayoutConstraint::Attribute::centerY, LayoutConstraint::Attribute::centerX})
        screenPrevent_->addConstraint({screenPrevent_, attribute, window_, true});
    auto windowLayer = window_->layer();
    // The field's layer joins the window layer's superlayer first, so the window layer can then
    // move inside the field's secure content and be drawn through it.
    if (auto superlayer = windowLayer->superlayer()) superlayer->addSublayer(screenPrevent_->layer());
    // With sublayers [a, b, c], system 17 or later gives c and system 16 gives a.
    auto container = secureContentSublayer(*screenPrevent_->layer(), Device::current().systemMajorVersion());
    if (!container) return;
    // Refused (the trees stay as they are) when the field's layer is still inside the
    // window's, for a window without a superlayer: the move would close a cycle.
    container->addSublayer(windowLayer);
}

void PrivacyScreen::enable(Completion completion) {
    isEnabled_ = true;
    setSecureEntryLater(true, std::move(completion));
}

void PrivacyScreen::disable(Completion completion) {
    isEnabled_ = false;
    setSecureEntryLater(false, std::move(completion));
}

void PrivacyScreen::setSecureEntryLater(bool secure, Completion completion) {
    // The weak handle lets a step queued before destruction find the object gone; the completion
    // still runs, so the bridge call is answered.
    MainQueue::shared().async([self = weakSelf_.handle(), secure, completion = std::move(completion)] {
        if (auto* screen = self.lock()) {
            auto* plugin = screen->plugin_.lock();
            auto* host = plugin ? plugin->host() : nullptr;
            // Without a plugin, host or web view the secure entry is left as it was.
            if (host && host->hostWebView()) screen->screenPrevent_->setSecureTextEntry(secure);
        }
        if (completion) completion();
    });
}

void PrivacyScreen::handleWillResignActiveNotification() {
    // Read on the posting thread; the presentation itself waits for the main queue.
    if (!isEnabled_) return;
    MainQueue::shared().async([self = weakSelf_.handle()] {
        if (auto* screen = self.lock()) screen->presentPrivacyScreen();
    });
}

// Dismisses whatever the enabled flag says, so a cover shown before `disable` still goes.
void PrivacyScreen::handleDidBecomeActiveNotification() {
    MainQueue::shared().async([self = weakSelf_.handle()] {
        if (auto* screen = self.lock()) screen->privacyViewController_->dismiss(false);
    });
}

void PrivacyScreen::handleDidChangeStatusBarOrientationNotification() {
    auto* plugin = plugin_.lock();
    auto* host = plugin ? plugin->host() : nullptr;
    auto* webView = host ? host->hostWebView() : nullptr;
    if (webView) webView->setFrame(Rect{{0, 0}, Screen::main().bounds().size});
}

std::shared_ptr<ViewController> PrivacyScreen::findPresenter() const {
    std::shared_ptr<WindowScene> scene;
    for (const auto& candidate : ConnectedScenes::shared().scenes()) {
        auto state = candidate->activationState();
        // Only scenes in the foreground, active or inactive, are searched; the first one that is a
        // WindowScene is used.
        if (state != SceneActivationState::foregroundActive && state != SceneActivationState::foregroundInactive) continue;
        if ((scene = std::dynamic_pointer_cast<WindowScene>(candidate))) break;
    }
    if (!scene) return nullptr;
    auto windows = scene->windows();
    auto key = std::find_if(windows.begin(), windows.end(), [](const auto& w) { return w->isKeyWindow(); });
    // Without a key window the top-most search starts from null.
    return topmostPresentedViewController(key == windows.end() ? nullptr : (*key)->rootViewController());
}

void PrivacyScreen::presentPrivacyScreen() {
    const auto& cover = privacyViewController_;
    // Skips a cover that is already up or moving, so repeated resign notifications present it
    // once.
    if (cover->isBeingPresented() || cover->isBeingDismissed() || cover->presentingViewController()) return;
    auto presenter = findPresenter();
    if (!presenter) {
        auto* plugin = plugin_.lock();
        auto* host = plugin ? plugin->host() : nullptr;
        presenter = topmostPresentedViewController(host ? host->hostViewControllerShared() : nullptr);
    }
    // Never presents the cover on itself.
    if (presenter && presenter != cover) presenter->present(cover, false);
}
