#pragma once
// Takes over from the web view the reaction to the on-screen keyboard: resize
// policy, keyboard events (window event first, then plugin event), the form
// accessory bar, the keyboard's appearance, web scrolling and the backdrop
// colour behind the keyboard.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/bridge/BridgePlugin.h"
#include "platform/bridge/WeakSelf.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Color.h"
#include "platform/ui/ScrollView.h"

class Window;

enum class KeyboardResizeMode : std::int64_t { none = 0, native = 1, body = 2, zephra = 3 };

class KeyboardPlugin final : public BridgePlugin {
public:
    KeyboardPlugin();
    KeyboardPlugin(BridgeHost* host, std::string pluginId, std::string pluginName);
    ~KeyboardPlugin() override;

    std::string identifier() const { return "KeyboardPlugin"; }
    std::string jsName() const { return "Keyboard"; }
    // A new list on every read.
    std::vector<PluginMethodEntry> pluginMethods() const;
    ExportedPlugin exportedPlugin() const override { return {identifier(), jsName(), pluginMethods()}; }
    bool invokeMethod(const std::string& name, const CallPtr& call) override;
    void load() override;

    void show(const CallPtr& call);
    void hide(const CallPtr& call);
    void setAccessoryBarVisible(const CallPtr& call);
    void setStyle(const CallPtr& call);
    void setResizeMode(const CallPtr& call);
    void getResizeMode(const CallPtr& call);
    void setScroll(const CallPtr& call);

    // Keyboard notification handlers (main thread).
    void onKeyboardWillShow(const Notification& notification);
    void onKeyboardDidShow(const Notification& notification);
    void onKeyboardWillHide(const Notification& notification);
    void onKeyboardDidHide(const Notification& notification);

    void setDisableScroll(bool disable);
    void setHideFormAccessoryBar(bool hide);
    void changeKeyboardStyle(const std::optional<std::string>& style);
    void setKeyboardHeight(int height, double delaySeconds);
    void scrollViewDidScroll(ScrollView& scrollView);
    void updateBackdropColor();
    void forceBackdropColor(const Color& color);

    bool disableScroll() const;
    bool hideFormAccessoryBar() const;
    bool keyboardIsVisible() const;
    KeyboardResizeMode keyboardResizes() const;
    std::string keyboardStyle() const;
    int paddingBottom() const;

    // The window whose size the layout uses and whose background is the backdrop.
    static std::shared_ptr<Window> currentKeyWindow();
    static Color colorFromCssColorString(const std::string& text);
    // True for the shortcut bar of a hardware keyboard on a pad.
    static bool shouldIgnoreResizeForHeight(double height);

private:
    enum class ShowPhase { will, did };
    // The keyboard height of a show notification; on a pad the will-show
    // keeps the covered height it computed for later show notifications.
    double keyboardHeight(const Notification& notification, ShowPhase phase);
    void updateFrame();
    void resizeElement(const std::string& element, int paddingBottom, int screenHeight);
    void resetScrollView();
    void updateBackdropColorFromDom();
    void fireKeyboardEvent(const std::string& name, std::optional<double> height);

    // Guards the properties a call thread writes and the main queue reads.
    mutable std::mutex mutex_;
    bool disableScroll_ = false;
    bool hideFormAccessoryBar_ = false;
    bool keyboardIsVisible_ = false;
    KeyboardResizeMode keyboardResizes_ = KeyboardResizeMode::none;
    std::string keyboardStyle_;

    // Main queue only.
    int paddingBottom_ = 0;
    std::optional<MainQueue::TaskId> pendingLayout_;

    WeakSelf<KeyboardPlugin> weakSelf_{this};
    std::shared_ptr<ScrollViewDelegate> scrollDelegate_;
    // The keyboard notifications; written in the load step, removed when the plugin goes.
    std::vector<ObserverToken> keyboardObservers_;
};
