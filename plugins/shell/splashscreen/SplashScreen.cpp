/*
 * Shows a splash view over a parent view, fades it in, and fades it out after a delay or on
 * request. The views come from the app's launch storyboard when one loads, and frame and bounds
 * observations keep them at the window's size. Showing and hiding run on the main queue, where two
 * counters order the work. generation marks each show, so a stale auto-hide timer does nothing.
 * transition marks each fade, so only the latest animation's end changes state. A hide that
 * arrives during a fade-in is held and run when the fade-in ends.
 */
#include "plugins/shell/splashscreen/SplashScreen.h"

#include <algorithm>
#include <chrono>

#include "platform/bridge/BridgeLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowGeometry.h"

namespace {

// Durations come from the web application: negative ones count as 0, and a
// year is as long as any wait gets (it keeps the clock arithmetic in range).
std::chrono::nanoseconds delayFor(std::int64_t milliseconds) {
    // 365 days in milliseconds is 31,536,000,000. As nanoseconds that is about 3.2e16, well inside
    // a 64-bit count.
    constexpr std::int64_t year = 365LL * 24 * 3600 * 1000;
    return std::chrono::milliseconds(std::clamp<std::int64_t>(milliseconds, 0, year));
}

std::string launchStoryboardName() {
    auto bundle = Bundle::main();
    std::string name = bundle ? bundle->infoString("UILaunchStoryboardName").value_or("LaunchScreen") : "LaunchScreen";
    // One pass from left to right: the text a removal joins up is not searched again.
    const std::string suffix = ".storyboard";
    // For example, "Launch.storyboard" gives "Launch". ".stor.storyboardyboard" gives
    // ".storyboard", because the match the removal forms starts before the search position.
    for (auto at = name.find(suffix); at != std::string::npos; at = name.find(suffix, at)) name.erase(at, suffix.size());
    return name;
}

std::shared_ptr<Window> splashWindow() {
    // Prefers the application delegate's window, then the first connected window scene's key
    // window, then that scene's first window. Returns null when none exists.
    if (auto delegate = Application::shared().delegate())
        if (auto window = delegate->window()) return window;
    auto scenes = ConnectedScenes::shared().scenes();
    if (scenes.empty()) return nullptr;
    auto scene = std::dynamic_pointer_cast<WindowScene>(scenes.front());
    if (!scene) return nullptr;
    if (auto key = scene->keyWindow()) return key;
    auto windows = scene->windows();
    return windows.empty() ? nullptr : windows.front();
}

}  // namespace

SplashScreen::SplashScreen(std::shared_ptr<View> parentView, SplashScreenConfig config)
    : parentView(std::move(parentView)),
      viewController(std::make_shared<ViewController>()),
      spinner(std::make_shared<ActivityIndicatorView>()),
      config(std::move(config)) {}

std::shared_ptr<View> SplashScreen::splashView() const { return viewController->view(); }

void SplashScreen::showLaunchSplash() {
    prepareSplashViews();
    // The views are prepared and observed even when the duration is 0, but nothing is added to the
    // parent.
    if (config.launchShowDuration == 0) return;
    // The launch splash fades out over a fixed 200 ms and has no caller to answer, so its
    // completion is empty.
    presentSplash(config.launchShowDuration, config.launchFadeInDuration, 200, config.launchAutoHide, [] {}, true);
}

void SplashScreen::show(const SplashScreenSettings& settings, Completion completion) {
    presentSplash(settings.showDuration, settings.fadeInDuration, settings.fadeOutDuration, settings.autoHide,
                  std::move(completion), false);
}

void SplashScreen::prepareSplashViews() {
    auto bundle = Bundle::main();
    // Without a loadable launch storyboard the plain controller made at construction serves.
    if (auto storyboard = bundle ? Storyboard::load(launchStoryboardName(), *bundle) : nullptr)
        if (auto initial = storyboard->instantiateInitialViewController()) viewController = initial;

    std::weak_ptr<SplashScreen> weak = weak_from_this();
    auto refit = [weak](ViewKeyPath, Rect) {
        if (auto self = weak.lock()) self->fitSplashToWindow();
    };
    // Both key paths refit, so a change reported through either keeps the splash at the window's
    // size. The callback does nothing once the splash is gone.
    frameObservation = parentView->observe(ViewKeyPath::frame, refit);
    boundsObservation = parentView->observe(ViewKeyPath::bounds, refit);
    fitSplashToWindow();
    if (config.showSpinner) {
        spinner->setTranslatesAutoresizingMaskIntoConstraints(false);
        spinner->startAnimating();
    }
}

void SplashScreen::fitSplashToWindow() {
    auto window = splashWindow();
    if (!window) {
        BridgeLog(kSplashNoWindowMessage);
        return;
    }
    // The frame starts at the origin with the window's size, not the parent's. For example, a
    // 390×844 window gives {0, 0, 390, 844}.
    splashView()->setFrame(Rect{{0, 0}, window->bounds().size});
}

void SplashScreen::presentSplash(std::int64_t showDuration, std::int64_t fadeInDuration, std::int64_t fadeOutDuration,
                                 bool autoHide, Completion completion, bool isLaunch) {
    std::weak_ptr<SplashScreen> weak = weak_from_this();
    MainQueue::shared().async([=, completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        // Every call is answered, also when the splash went away meanwhile.
        if (!self) {
            if (completion) completion();
            return;
        }
        self->showOnMain(showDuration, fadeInDuration, fadeOutDuration, autoHide, std::move(completion), isLaunch);
    });
}

void SplashScreen::showOnMain(std::int64_t showDuration, std::int64_t fadeInDuration, std::int64_t fadeOutDuration,
                              bool autoHide, Completion completion, bool isLaunch) {
    auto view = splashView();
    if (config.backgroundColor) view->setBackgroundColor(config.backgroundColor);
    if (config.showSpinner) {
        if (config.spinnerStyle) spinner->setStyle(*config.spinnerStyle);
        if (config.spinnerColor) spinner->setColor(config.spinnerColor);
    }
    parentView->addSubview(view);
    if (config.showSpinner) {
        parentView->addSubview(spinner);
        spinner->addConstraint({spinner, LayoutConstraint::Attribute::centerX, parentView, true});
        spinner->addConstraint({spinner, LayoutConstraint::Attribute::centerY, parentView, true});
    }
    // Touches on the parent stay off until removeSplashViews turns them back on.
    parentView->setUserInteractionEnabled(false);

    // Both counters rise on each show, while a hide's fade raises only transition.
    auto thisGeneration = ++generation;
    auto thisTransition = ++transition;
    fadingIn = true;
    pendingHide.reset();  // a show after a hide wins
    std::weak_ptr<SplashScreen> weak = weak_from_this();
    bool withSpinner = config.showSpinner;
    auto spinnerView = spinner;
    transitionWithView(
        view, secondsFromMilliseconds(fadeInDuration), animationCurveLinear,
        [&] {
            view->setAlpha(1);
            if (withSpinner) spinnerView->setAlpha(1);
        },
        [=, completion = std::move(completion)](bool) mutable {
            auto self = weak.lock();
            if (!self) {
                if (completion) completion();
                return;
            }
            self->fadeInEnded(thisTransition, thisGeneration, showDuration, fadeOutDuration, autoHide,
                              std::move(completion), isLaunch);
        });
}

void SplashScreen::fadeInEnded(std::uint64_t fadeTransition, std::uint64_t showGeneration, std::int64_t showDuration,
                               std::int64_t fadeOutDuration, bool autoHide, Completion completion, bool isLaunch) {
    // If a later fade began (a hide's fade-out or another show), visibility and any pending hide
    // are left to that fade. The auto-hide timer below is still armed.
    if (fadeTransition == transition) {
        fadingIn = false;
        isVisible = true;
        if (pendingHide) {
            auto duration = *pendingHide;
            pendingHide.reset();
            // For example, show, then hide(300) during the fade-in: hideOnMain stored 300, and the
            // fade-out starts here.
            fadeOut(duration);
        }
    }
    if (!autoHide) {
        if (completion) completion();
        return;
    }
    std::weak_ptr<SplashScreen> weak = weak_from_this();
    // The completion runs when the timer fires, right after hideSplash, which may do nothing. It
    // does not wait for the fade-out to finish.
    MainQueue::shared().asyncAfter(delayFor(showDuration), [=, completion = std::move(completion)] {
        if (auto self = weak.lock()) self->hideSplash(fadeOutDuration, isLaunch, showGeneration);
        if (completion) completion();
    });
}

void SplashScreen::hide(std::int64_t fadeOutDuration) {
    std::weak_ptr<SplashScreen> weak = weak_from_this();
    MainQueue::shared().async([weak, fadeOutDuration] {
        if (auto self = weak.lock()) self->hideOnMain(fadeOutDuration);
    });
}

void SplashScreen::hideOnMain(std::int64_t fadeOutDuration) {
    // The end of the fade-in will run this hide. A second hide during the same fade-in replaces
    // the stored duration.
    if (fadingIn) {
        pendingHide = fadeOutDuration;
        return;
    }
    // A hide before any show, or after the splash has been removed, does nothing.
    if (isVisible) fadeOut(fadeOutDuration);
}

void SplashScreen::hideSplash(std::int64_t fadeOutDuration, bool isLaunch, std::uint64_t showGeneration) {
    // A later show owns the splash now; this timer only answers its own call.
    if (showGeneration != generation) return;
    // The launch auto-hide is logged only when it hides a splash that is visible.
    if (isLaunch && isVisible) BridgeLog(kSplashAutoHiddenMessage);
    if (!isVisible) return;
    fadeOut(fadeOutDuration);
}

void SplashScreen::fadeOut(std::int64_t fadeOutDuration) {
    // Raising transition makes the end of any earlier fade, in or out, skip its state changes.
    auto thisTransition = ++transition;
    auto view = splashView();
    bool withSpinner = config.showSpinner;
    auto spinnerView = spinner;
    std::weak_ptr<SplashScreen> weak = weak_from_this();
    transitionWithView(
        view, secondsFromMilliseconds(fadeOutDuration), animationCurveLinear,
        [&] {
            view->setAlpha(0);
            if (withSpinner) spinnerView->setAlpha(0);
        },
        [weak, thisTransition](bool) {
            auto self = weak.lock();
            // A show that starts during this fade-out raises transition, so the views it reused
            // stay in place.
            if (self && self->transition == thisTransition) self->removeSplashViews();
        });
}

void SplashScreen::removeSplashViews() {
    isVisible = false;
    parentView->setUserInteractionEnabled(true);
    splashView()->removeFromSuperview();
    if (config.showSpinner) spinner->removeFromSuperview();
}
