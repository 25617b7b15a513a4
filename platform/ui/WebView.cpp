#include "platform/ui/WebView.h"

void WebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
    ScriptChannel channel;
    {
        std::lock_guard lock(mutex_);
        channel = channel_;
    }
    if (channel) {
        channel(script, std::move(completion));
    } else if (completion) {
        completion(std::nullopt, std::string("No web content"));
    }
}

void WebView::setScriptChannel(ScriptChannel channel) {
    std::lock_guard lock(mutex_);
    channel_ = std::move(channel);
}
