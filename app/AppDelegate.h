/*
 * Declares the delegate. The window is only stored and returned, launch and the two routing
 * methods are defined in AppDelegate.cpp, and the five lifecycle notifications are empty.
 */
#pragma once
// The application delegate: keeps the window and hands URL opens and
// activity continuations to the runtime's relay, returning its answer.

#include <memory>

#include "platform/ui/ApplicationDelegate.h"

class AppDelegate final : public ApplicationDelegate {
public:
    // The one name used by both the delegate registration and main's UIApplicationMain call, so
    // the two always agree.
    static constexpr const char* className = "AppDelegate";

    AppDelegate() = default;

    std::shared_ptr<Window> window() const override { return window_; }
    void setWindow(std::shared_ptr<Window> window) override { window_ = std::move(window); }

    bool didFinishLaunchingWithOptions(Application& application, const PlatformDictionary& launchOptions) override;
    void applicationWillResignActive(Application&) override {}
    void applicationDidEnterBackground(Application&) override {}
    void applicationWillEnterForeground(Application&) override {}
    void applicationDidBecomeActive(Application&) override {}
    void applicationWillTerminate(Application&) override {}
    bool openURL(Application& application, const Url& url, const PlatformDictionary& options) override;
    bool continueUserActivity(Application& application, const UserActivity& activity,
                              RestorationHandler restorationHandler) override;

private:
    // Null until setWindow is called.
    std::shared_ptr<Window> window_;
};
