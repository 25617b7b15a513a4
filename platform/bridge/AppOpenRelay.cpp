/*
 * Keeps one process-wide relay behind its own mutex and, in each relay, the last opened URL behind
 * another. Each handler records the URL under the relay's lock and releases the lock before
 * posting. An observer that calls lastOpenedUrl on the posting thread therefore doesn't block on
 * the non-recursive mutex.
 */
#include "platform/bridge/AppOpenRelay.h"

namespace {
std::mutex sharedMutex;  // guards sharedRelay
std::shared_ptr<AppOpenRelay> sharedRelay;
}  // namespace

std::shared_ptr<AppOpenRelay> AppOpenRelay::shared() {
    std::lock_guard lock(sharedMutex);
    // The relay is created on first use, and one installed earlier by setShared is returned as is.
    if (!sharedRelay) sharedRelay = std::make_shared<AppOpenRelay>();
    return sharedRelay;
}

void AppOpenRelay::setShared(std::shared_ptr<AppOpenRelay> relay) {
    std::lock_guard lock(sharedMutex);
    sharedRelay = std::move(relay);
}

bool AppOpenRelay::openUrl(Application&, const Url& url, const PlatformDictionary& options) {
    {
        std::lock_guard lock(mutex_);
        lastUrl_ = url;
    }
    PlatformDictionary object{{"url", url}, {"options", options}};
    NotificationCenter::defaultCenter().post(hostUrlOpened, object);
    return true;
}

bool AppOpenRelay::continueActivity(Application&, const UserActivity& activity, RestorationHandler) {
    // Any other activity returns false and leaves the remembered URL unchanged.
    if (activity.activityType != NSUserActivityTypeBrowsingWeb || !activity.webpageURL) return false;
    {
        std::lock_guard lock(mutex_);
        lastUrl_ = activity.webpageURL;
    }
    PlatformDictionary object{{"url", *activity.webpageURL}, {"options", PlatformDictionary{}}};
    NotificationCenter::defaultCenter().post(hostUniversalLinkOpened, object);
    return true;
}

std::optional<Url> AppOpenRelay::lastOpenedUrl() const {
    std::lock_guard lock(mutex_);
    return lastUrl_;
}
