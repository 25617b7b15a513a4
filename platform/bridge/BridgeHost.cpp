/*
 * Holds the parts the runtime was built with, and keeps the mutable host state behind one mutex:
 * the status bar settings, the simulator flag and the retained calls keyed by call id. Scripts,
 * window events and plugin events go through the event router and are skipped silently when no
 * router was given. File URLs are mapped to device paths by resolving links and requiring the
 * result to lie below the device root.
 */
#include "platform/bridge/BridgeHost.h"

#include <filesystem>

#include "platform/foundation/AppContainer.h"

void UserNotificationDispatcher::setPushHandler(std::shared_ptr<PushPresentationHandler> handler) {
    std::lock_guard lock(mutex_);
    pushHandler_ = std::move(handler);
}

std::shared_ptr<PushPresentationHandler> UserNotificationDispatcher::pushHandler() const {
    std::lock_guard lock(mutex_);
    return pushHandler_;
}

BridgeHost::BridgeHost(Parts parts) : parts_(std::move(parts)) {}

PluginSettings BridgeHost::settingsFor(const std::string& jsName) const {
    // A plugin whose section is missing, or not an object, gets default settings.
    if (auto* section = findValue(parts_.pluginConfiguration, jsName); section && section->isObject())
        return PluginSettings(*section->getObject());
    return PluginSettings();
}

bool BridgeHost::hostStatusBarShown() const {
    std::lock_guard lock(mutex_);
    return statusBarShown_;
}
void BridgeHost::setHostStatusBarShown(bool shown) {
    std::lock_guard lock(mutex_);
    statusBarShown_ = shown;
}
StatusBarStyle BridgeHost::hostStatusBarStyle() const {
    std::lock_guard lock(mutex_);
    return statusBarStyle_;
}
void BridgeHost::setHostStatusBarStyle(StatusBarStyle style) {
    std::lock_guard lock(mutex_);
    statusBarStyle_ = style;
}
StatusBarAnimation BridgeHost::hostStatusBarAnimation() const {
    std::lock_guard lock(mutex_);
    return statusBarAnimation_;
}
void BridgeHost::setHostStatusBarAnimation(StatusBarAnimation animation) {
    std::lock_guard lock(mutex_);
    statusBarAnimation_ = animation;
}

bool BridgeHost::runsInSimulator() const {
    std::lock_guard lock(mutex_);
    return runsInSimulator_;
}
void BridgeHost::setRunsInSimulator(bool simulator) {
    std::lock_guard lock(mutex_);
    runsInSimulator_ = simulator;
}

void BridgeHost::retainCall(const CallPtr& call) {
    if (!call) return;
    std::lock_guard lock(mutex_);
    // Retaining another call with the same id replaces the earlier entry.
    retained_[call->callId()] = call;
}

void BridgeHost::dropCall(const CallPtr& call) {
    if (!call) return;
    {
        std::lock_guard lock(mutex_);
        // The entry is removed first, and release runs after the lock is let go, so the answer is
        // never delivered under mutex_.
        retained_.erase(call->callId());
    }
    call->release();
}

CallPtr BridgeHost::retainedCall(const std::string& callId) const {
    std::lock_guard lock(mutex_);
    auto it = retained_.find(callId);
    return it == retained_.end() ? nullptr : it->second;
}

void BridgeHost::runScript(const std::string& script) {
    if (parts_.events) parts_.events->channel().evaluateScript(script);
}

void BridgeHost::fireWindowEvent(const std::string& event, const std::optional<std::string>& data) {
    if (parts_.events) parts_.events->channel().sendWindowEvent(event, data);
}

void BridgeHost::fireDomEvent(const std::string& event, const std::string& target, const std::optional<std::string>& data) {
    // The page's window is the one target of this channel; other targets are
    // not reachable in this host.
    if (target == "window") fireWindowEvent(event, data);
}

void BridgeHost::emitPluginEvent(const std::string& jsName, const std::string& event, const BridgeObject& data,
                                 bool keepUntilHeard) {
    if (parts_.events) parts_.events->emit(jsName, event, data, keepUntilHeard);
}

bool BridgeHost::hasListeners(const std::string& jsName, const std::string& event) const {
    return parts_.events && parts_.events->hasListeners(jsName, event);
}

std::optional<std::filesystem::path> deviceItemOfUrl(const Url& fileUrl) {
    // Only local file URLs pass. A file URL with any other host, or a URL that is not a file URL,
    // yields nothing.
    if (!fileUrl.isFileUrl() || !(fileUrl.host().empty() || fileUrl.host() == "localhost")) return std::nullopt;
    auto container = AppContainer::current();
    const auto path = fileUrl.decodedPath();
    // An escaped NUL would cut the path short in the system call.
    if (!container || path.find('\0') != std::string::npos) return std::nullopt;
    std::error_code error;
    // canonical resolves links and ".." segments and fails on a missing item. As a result, a link
    // that leads outside the root is caught by the test below.
    auto item = std::filesystem::canonical(path, error);
    if (error) return std::nullopt;
    // The root is resolved the same way, so both paths are compared in the same form.
    const auto root = std::filesystem::canonical(container->root(), error);
    if (error) return std::nullopt;
    const auto relative = item.lexically_relative(root);
    // For example, with root /d, item /d/a/b gives a/b and passes, while /e/x gives ../e/x and is
    // refused. The root itself gives ".", which passes.
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    return item;
}

std::optional<std::filesystem::path> deviceFileOfUrl(const Url& fileUrl) {
    auto file = deviceItemOfUrl(fileUrl);
    std::error_code error;
    // The item is already resolved, so only regular files pass, and folders and other kinds give
    // nothing.
    if (!file || !std::filesystem::is_regular_file(*file, error)) return std::nullopt;
    return file;
}

std::optional<Url> BridgeHost::webPathForFile(const Url& fileUrl) const {
    auto file = deviceFileOfUrl(fileUrl);
    if (!file) return std::nullopt;
    return Url::parse("pellora://localhost/_pellora_file_" + Url::fileUrl(file->string()).path());
}
