/*
 * Declares the interface each application delegate implements and a registry that builds delegates
 * from class names. A static ApplicationDelegateClass object adds a factory under its name through
 * ApplicationDelegateClasses::add, and ApplicationDelegateClasses::create later looks the name up
 * and returns a new delegate, or null for a name never added. Application::step calls the four
 * state-change methods on whichever delegate has been set.
 */
#pragma once
// The application delegate protocol, and delegate classes by name (the
// platform's object runtime creates the one delegate from its class name).

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Url.h"
#include "platform/ui/UserActivity.h"

class Application;
class Window;

// Every method is pure, so each delegate class must implement all of them.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual std::shared_ptr<Window> window() const = 0;
    virtual void setWindow(std::shared_ptr<Window> window) = 0;
    virtual bool didFinishLaunchingWithOptions(Application& application, const PlatformDictionary& launchOptions) = 0;
    virtual void applicationWillResignActive(Application& application) = 0;
    virtual void applicationDidEnterBackground(Application& application) = 0;
    virtual void applicationWillEnterForeground(Application& application) = 0;
    virtual void applicationDidBecomeActive(Application& application) = 0;
    virtual void applicationWillTerminate(Application& application) = 0;
    virtual bool openURL(Application& application, const Url& url, const PlatformDictionary& options) = 0;
    virtual bool continueUserActivity(Application& application, const UserActivity& activity,
                                      RestorationHandler restorationHandler) = 0;
};

class ApplicationDelegateClasses {
public:
    using Factory = std::function<std::shared_ptr<ApplicationDelegate>()>;
    static void add(const std::string& className, Factory factory);
    static std::shared_ptr<ApplicationDelegate> create(const std::string& className);
};

// Registers a delegate class under its name (one static instance per class).
template <class Delegate>
struct ApplicationDelegateClass {
    // The factory uses make_shared, so Delegate must be default-constructible and each create call
    // builds a new one. A second registration under the same name replaces the first.
    explicit ApplicationDelegateClass(const std::string& className) {
        ApplicationDelegateClasses::add(className, [] { return std::make_shared<Delegate>(); });
    }
};
