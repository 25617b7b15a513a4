#pragma once
// The status bar's implementation object: writes what the host draws (shown,
// style, animation), keeps a coloured view under the status bar while the web
// view does not overlay it, and sizes the web view.
//
// Threads: `setStyle` and `currentStatusBarFrame` may run on any thread (the
// host's status bar state and the views are guarded by their own locks);
// everything else runs on the main queue, which alone touches the overlay
// flag, the background colour and the background view.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/values/BridgeValue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/StatusBarState.h"

class BridgeHost;
class View;

struct StatusBarConfig {
    bool overlaysWebView = true;
    Color backgroundColor = Color::black();
    StatusBarStyle style = StatusBarStyle::defaultStyle;
};

struct StatusBarInfo {
    std::optional<bool> overlays;
    std::optional<bool> visible;
    std::optional<std::string> style;
    std::optional<std::string> color;
    std::optional<double> height;
};

// "dark" and "lightcontent" give light content, "light" and "darkcontent" dark
// content, in any letter case; anything else the default style.
StatusBarStyle parseStatusBarStyle(const std::string& text);
// "SLIDE" gives slide, "NONE" none, anything else (also other letter cases) fade.
StatusBarAnimation parseStatusBarAnimation(const std::string& text);
// The info object of the web application: the fields that are set.
BridgeObject statusBarInfoDictionary(const StatusBarInfo& info);
// Top of the web view: below the bar when not overlaying; when overlaying, the
// part of the bar the safe area leaves uncovered (an in-call bar of 40 counts as 20).
double webViewTop(bool overlaying, double statusBarHeight, double safeAreaTop);

class StatusBar : public std::enable_shared_from_this<StatusBar> {
public:
    explicit StatusBar(BridgeHost* bridge) : bridge(bridge) {}
    ~StatusBar();
    StatusBar(const StatusBar&) = delete;
    StatusBar& operator=(const StatusBar&) = delete;

    // Re-applies `config` at every appearance of the host view, fires "statusTap"
    // on taps and lays out again after resizes.
    void observeBridgeNotifications(const StatusBarConfig& config);
    void applyStatusBarConfig(bool overlay, Color color, StatusBarStyle style);
    void scheduleRelayout();
    void setAnimation(const std::string& animation);
    void hide(const std::string& animation);
    void show(const std::string& animation);
    StatusBarInfo getInfo() const;
    void setOverlaysWebView(bool overlay);
    void layoutWebView();
    Rect currentStatusBarFrame() const;

    void setStyle(StatusBarStyle style);
    void setBackgroundColor(Color color);

    bool overlaysWebView() const { return isOverlayingWebview; }
    Color currentBackgroundColor() const { return backgroundColor; }
    std::shared_ptr<View> currentBackgroundView() const { return backgroundView; }

private:
    std::shared_ptr<View> hostRootView() const;
    // What the host keeps is what the scene's status bar shows.
    void redrawStatusBar() const;

    BridgeHost* bridge;
    // Main queue only: the three fields below.
    bool isOverlayingWebview = true;
    Color backgroundColor = Color::black();
    std::shared_ptr<View> backgroundView;
    std::vector<NotificationCenter::Token> observers;  // written once, before any notification
};
