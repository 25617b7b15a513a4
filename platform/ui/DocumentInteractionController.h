#pragma once
// The document interaction controller: shows one local file to the user, in
// the system's document preview or in the open-in menu that hands the file
// to another app. Used on the main queue only, as on the platform.
//
// Preview: `presentPreview` asks the delegate for the view controller to
// present from and presents a DocumentPreviewController on it. It reports
// failure, and shows nothing, when there is no delegate, the delegate gives
// no view controller, that controller refuses to present (it presents one
// already) or the device's previewer fails (DocumentServices).
// The user closing the preview dismisses it, then the delegate of the
// controller that showed it hears of the end (nobody, once that controller
// is gone: the preview does not keep it alive). A preview that leaves with
// the screen it was presented over has ended too.
//
// Open-in menu: `presentOpenInMenu` presents a DocumentOpenInMenu, anchored
// on a rectangle of a view, from the topmost view controller of the view's
// window. It reports failure, and shows nothing, when no app on the device
// takes documents (DocumentServices), the view is in no window or the
// topmost controller refuses to present. Otherwise the menu is on screen, or
// waits under a cover (ViewController.h); `onShown` then hears, once, true
// when it comes on screen, false when a menu that waited could not come up.
// What the user then picks is not reported.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Url.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/ViewController.h"

class DocumentInteractionController;

class DocumentInteractionControllerDelegate {
public:
    virtual ~DocumentInteractionControllerDelegate() = default;
    // The view controller the preview is presented from; none: no preview.
    virtual std::shared_ptr<ViewController> documentInteractionControllerViewControllerForPreview(
        DocumentInteractionController& controller) = 0;
    // The preview this controller showed has left the screen.
    virtual void documentInteractionControllerDidEndPreview(DocumentInteractionController&) {}
};

// The file a preview or a menu shows.
struct ShownDocument {
    Url url;
    std::optional<std::string> uti;
    std::string name;
};

class DocumentInteractionController : public std::enable_shared_from_this<DocumentInteractionController> {
public:
    // A controller for a file URL; it must be owned by a shared_ptr to present.
    explicit DocumentInteractionController(Url url);

    const Url& url() const { return url_; }
    // The uniform type identifier of the file; none until set.
    const std::optional<std::string>& uti() const { return uti_; }
    void setUti(std::optional<std::string> uti) { uti_ = std::move(uti); }
    // The file's name: the last component of the URL's decoded path.
    std::string name() const;
    std::shared_ptr<DocumentInteractionControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<DocumentInteractionControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // True when the preview is on screen.
    bool presentPreview(bool animated);
    // False when the menu can't be presented (see above).
    bool presentOpenInMenu(Rect rect, const std::shared_ptr<View>& view, bool animated,
                           std::function<void(bool shown)> onShown = {});

private:
    friend class DocumentPreviewController;
    ShownDocument shown() const;
    void previewEnded();

    const Url url_;
    std::optional<std::string> uti_;
    std::weak_ptr<DocumentInteractionControllerDelegate> delegate_;
};

// The system's document preview, presented by a DocumentInteractionController.
class DocumentPreviewController final : public ViewController {
public:
    DocumentPreviewController(std::weak_ptr<DocumentInteractionController> controller, ShownDocument document);

    const ShownDocument& document() const { return document_; }
    // The user closes the preview: false (and nothing happens) when it is not
    // on screen or something is presented over it.
    bool close();

    std::string typeName() const override { return "DocumentPreview"; }

private:
    // Gone with the screen below it: the preview has ended all the same.
    void leftWithPresenter() override;
    void ended() const;

    const std::weak_ptr<DocumentInteractionController> controller_;
    const ShownDocument document_;
};

// The open-in menu: the apps that take the document. Its popover source is
// the view and rectangle it was presented in.
class DocumentOpenInMenu final : public ViewController {
public:
    explicit DocumentOpenInMenu(ShownDocument document) : document_(std::move(document)) {}

    const ShownDocument& document() const { return document_; }
    // The user picks an app or taps the menu away; false when it is not on
    // screen or something is presented over it.
    bool close();

    std::string typeName() const override { return "OpenInMenu"; }

private:
    friend class DocumentInteractionController;
    // Whoever waits for the menu to come up hears it once.
    void reportShown(bool shown);
    // Gone with the screen below it, or never presented after a cover: if it
    // never came up, it won't.
    void leftWithPresenter() override { reportShown(false); }

    const ShownDocument document_;
    std::function<void(bool)> onShown_;  // main queue only
};
