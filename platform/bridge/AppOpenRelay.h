#pragma once
// Hands URL opens and activity continuations from the application delegate to
// the runtime. It remembers the last URL and posts `hostUrlOpened` or
// `hostUniversalLinkOpened` with the object {"url": Url, "options":
// PlatformDictionary} (a PlatformDictionary), on the calling thread.

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Url.h"
#include "platform/ui/UserActivity.h"

inline const std::string hostUrlOpened = "hostUrlOpened";
inline const std::string hostUniversalLinkOpened = "hostUniversalLinkOpened";

// Open-URL option keys of the platform.
inline const std::string UIApplicationOpenURLOptionsSourceApplicationKey = "UIApplicationOpenURLOptionsSourceApplicationKey";
inline const std::string UIApplicationOpenURLOptionsOpenInPlaceKey = "UIApplicationOpenURLOptionsOpenInPlaceKey";

class Application;

class AppOpenRelay {
public:
    virtual ~AppOpenRelay() = default;

    static std::shared_ptr<AppOpenRelay> shared();
    static void setShared(std::shared_ptr<AppOpenRelay> relay);

    // Every URL is handled: it is remembered and posted.
    virtual bool openUrl(Application& application, const Url& url, const PlatformDictionary& options);
    // A web-browsing activity with a URL is handled; anything else is not.
    virtual bool continueActivity(Application& application, const UserActivity& activity, RestorationHandler handler);
    virtual std::optional<Url> lastOpenedUrl() const;

private:
    mutable std::mutex mutex_;  // guards lastUrl_
    std::optional<Url> lastUrl_;
};
