/*
 * Presents the system share sheet with items from the call's text, url and files options, and
 * answers the call when the sheet completes. The items are gathered and checked on the calling
 * thread. The sheet is built and presented on the main queue, where a missing host controller, or
 * any screen already over it, rejects the call.
 */
#include "plugins/shell/share/SharePlugin.h"

#include "platform/bridge/BridgeHost.h"
#include "platform/foundation/AppFolderContainment.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/MainQueue.h"

namespace {

const std::vector<PluginMethod<SharePlugin>>& methodTable() {
    static const std::vector<PluginMethod<SharePlugin>> table{
        {"canShare", MethodReturnKind::promise, &SharePlugin::canShare},
        {"share", MethodReturnKind::promise, &SharePlugin::share},
    };
    return table;
}

// The sheet's completion settles the call. An error rejects with its description, a finished share
// resolves with the activity type ("" when none), and a dismissal without error rejects as
// canceled.
ActivityCompletionHandler answerWith(const CallPtr& call) {
    return [call](const std::optional<std::string>& activityType, bool completed, const std::vector<ActivityItem>&,
                  const std::optional<ActivityError>& error) {
        if (error) call->reject("Error sharing item", std::nullopt, error->description);
        else if (completed) call->resolve({{"activityType", activityType.value_or("")}});
        else call->reject("Share canceled");
    };
}

}  // namespace

SharePlugin::SharePlugin() : pluginMethods(methodEntries(methodTable())) {}

SharePlugin::SharePlugin(BridgeHost* host, std::string pluginId, std::string pluginName)
    : BridgePlugin(host, std::move(pluginId), std::move(pluginName)),
      pluginMethods(methodEntries(methodTable())) {}

bool SharePlugin::invokeMethod(const std::string& name, const CallPtr& call) {
    return invokeFromTable(*this, methodTable(), name, call);
}

// Resolves true without looking at the options or the device.
void SharePlugin::canShare(const CallPtr& call) { call->resolve({{"value", true}}); }

namespace {

// A URL the sheet may hand to other apps: any but a file URL naming
// something outside the app's folders and its bundle (the device's own data).
std::optional<Url> shareableUrl(const std::string& text) {
    auto url = Url::parse(text);
    // A text that does not parse gives no URL, and a URL of any other scheme passes without a
    // check.
    if (!url || !url->isFileUrl()) return url;
    if (!shareableItemOfUrl(*url, *FileSystem::current())) return std::nullopt;
    return url;
}

}  // namespace

std::vector<ActivityItem> SharePlugin::activityItems(const BridgeCall& call) {
    std::vector<ActivityItem> items;
    // An empty text string still counts as an item, so on its own it avoids the empty-list
    // rejection.
    if (auto text = call.stringOption("text")) items.emplace_back(*text);
    if (auto link = call.stringOption("url"))
        if (auto url = shareableUrl(*link)) items.emplace_back(*url);
    if (auto files = call.arrayOption("files")) {
        for (const auto& file : *files) {
            // Non-string entries are skipped and do not fail the call.
            if (!file.isString()) continue;
            if (auto url = shareableUrl(*file.getString())) items.emplace_back(*url);
        }
    }
    return items;
}

void SharePlugin::share(const CallPtr& call) {
    auto items = activityItems(*call);
    // Items that shareableUrl dropped count as absent. A call whose only option is a file URL
    // outside the app's folders is rejected here.
    if (items.empty()) {
        call->reject("Must provide at least url, text or files");
        return;
    }
    auto title = call->stringOption("title");
    // Runs on the main queue only, so the in-progress test and the presentation are one step.
    MainQueue::shared().async([weak = weakSelf_.handle(), call, items = std::move(items), title] {
        auto controller = std::make_shared<ActivityViewController>(items);
        if (title) controller->setSubject(*title);
        controller->setCompletionWithItemsHandler(answerWith(call));

        // The plugin is held weakly, so if it is destroyed before the queued work runs there is no
        // host, and the call is rejected.
        auto* plugin = weak.lock();
        auto hostController = plugin && plugin->host() ? plugin->host()->hostViewControllerShared() : nullptr;
        if (!hostController) {
            call->reject("Unable to display the share sheet");
            return;
        }
        // Any screen over the host (a share sheet, the browser, the privacy cover, ...) refuses
        // the share rather than stacking a sheet over it.
        if (hostController->presentedViewController()) {
            call->reject("Can't share while sharing is in progress");
            return;
        }
        // If present reports failure, the call is rejected at once. Otherwise answerWith's handler
        // settles the call when the sheet ends.
        plugin->centerPopover(*controller);
        if (!hostController->present(controller, true)) call->reject("Unable to display the share sheet");
    });
}
