#pragma once
// The splash screen's implementation object: the launch screen's view over the
// host view, with timed fades, an optional spinner and automatic hiding.
//
// Threads: the views are prepared in the load step, before any main-queue
// work; from then on every state change (showing, fading, hiding) runs on the
// main queue, which alone reads and writes the state fields below.
//
// Phases: hidden → fading in → visible → fading out → hidden.
// - A hide that arrives while fading in is kept and starts the fade-out as
//   soon as the fade-in ends.
// - Each show starts a new generation; an automatic-hide timer only hides the
//   splash of its own show. The completion of every show still runs exactly
//   once: after its show duration with automatic hiding, at the end of its
//   fade-in without.
// - A fade that was overtaken by a later show or fade leaves the views alone
//   when it ends.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"

class ViewController;

struct SplashScreenConfig {
    std::optional<Color> backgroundColor;
    std::optional<ActivityIndicatorStyle> spinnerStyle;
    std::optional<Color> spinnerColor;
    bool showSpinner = false;
    std::int64_t launchShowDuration = 500;  // milliseconds; 0: no launch splash
    bool launchAutoHide = true;
    std::int64_t launchFadeInDuration = 0;  // milliseconds; no setting changes it
};

struct SplashScreenSettings {
    std::int64_t showDuration = 3000;  // milliseconds
    std::int64_t fadeInDuration = 200;
    std::int64_t fadeOutDuration = 200;
    bool autoHide = true;
};

inline const std::string kSplashNoWindowMessage =
    "Unable to find root window object for SplashScreen bounds. Please file an issue";
inline const std::string kSplashAutoHiddenMessage =
    "SplashScreen.hideSplash: SplashScreen was automatically hidden after default timeout. You should call "
    "`SplashScreen.hide()` as soon as your web app is loaded (or increase the timeout).";

class SplashScreen : public std::enable_shared_from_this<SplashScreen> {
public:
    using Completion = std::function<void()>;

    SplashScreen(std::shared_ptr<View> parentView, SplashScreenConfig config);
    SplashScreen(const SplashScreen&) = delete;
    SplashScreen& operator=(const SplashScreen&) = delete;

    void showLaunchSplash();
    void show(const SplashScreenSettings& settings, Completion completion);
    // Fades the splash out (on the main queue) when it is up; see the phases above.
    void hide(std::int64_t fadeOutDuration);
    void presentSplash(std::int64_t showDuration, std::int64_t fadeInDuration, std::int64_t fadeOutDuration,
                       bool autoHide, Completion completion, bool isLaunch);
    void prepareSplashViews();
    void removeSplashViews();
    void fitSplashToWindow();
    // The hide that follows an automatic timeout of the show of `generation`.
    void hideSplash(std::int64_t fadeOutDuration, bool isLaunch, std::uint64_t generation);

    // Main queue: between the end of a fade-in and the end of the next fade-out.
    bool visible() const { return isVisible; }
    std::shared_ptr<ViewController> splashViewController() const { return viewController; }
    std::shared_ptr<ActivityIndicatorView> spinnerView() const { return spinner; }
    std::shared_ptr<View> splashView() const;

private:
    void showOnMain(std::int64_t showDuration, std::int64_t fadeInDuration, std::int64_t fadeOutDuration,
                    bool autoHide, Completion completion, bool isLaunch);
    void fadeInEnded(std::uint64_t transition, std::uint64_t generation, std::int64_t showDuration,
                     std::int64_t fadeOutDuration, bool autoHide, Completion completion, bool isLaunch);
    void hideOnMain(std::int64_t fadeOutDuration);
    void fadeOut(std::int64_t fadeOutDuration);

    std::shared_ptr<View> parentView;
    std::shared_ptr<ViewController> viewController;
    std::shared_ptr<ActivityIndicatorView> spinner;
    SplashScreenConfig config;
    // Main queue only, from here on.
    bool isVisible = false;
    bool fadingIn = false;
    std::optional<std::int64_t> pendingHide;  // fade-out asked for during a fade-in
    std::uint64_t generation = 0;             // of the latest show
    std::uint64_t transition = 0;             // of the latest fade, in or out
    // Prepared in the load step; removed with the object.
    ViewObservation frameObservation;
    ViewObservation boundsObservation;
};
