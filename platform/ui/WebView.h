#pragma once
// The web view that shows the web application. Scripts it evaluates reach the
// web application through the script channel the runtime installs.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/bridge/BridgeValue.h"
#include "platform/ui/View.h"

class WebView : public View {
public:
    using ScriptCompletion = std::function<void(std::optional<BridgeValue> result, std::optional<std::string> error)>;
    using ScriptChannel = std::function<void(const std::string& script, ScriptCompletion completion)>;

    using View::View;

    void evaluateJavaScript(const std::string& script, ScriptCompletion completion = {});
    void setScriptChannel(ScriptChannel channel);

private:
    ScriptChannel channel_;
};
