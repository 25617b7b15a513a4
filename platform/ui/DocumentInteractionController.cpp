/*
 * Shows a file either as a preview or as an open-in menu, and passes the preview's end and the
 * menu's appearance back. The preview is presented from the view controller the delegate gives;
 * the menu is presented from the topmost controller of the view's window. Each presented
 * controller keeps its own ShownDocument, taken when it is presented. The preview reaches its
 * owner only through a weak pointer. The menu keeps the onShown callback until reportShown spends
 * it.
 */
#include "platform/ui/DocumentInteractionController.h"

#include <filesystem>
#include <utility>

#include "platform/ui/DocumentServices.h"
#include "platform/ui/Window.h"

namespace {

// Dismisses a controller that is on top of what its presenter shows.
bool dismissIfOnTop(ViewController& controller, std::function<void()> completion = {}) {
    // False, with nothing dismissed, when nothing presents this controller or something is
    // presented over it; otherwise the completion runs after the dismissal.
    if (!controller.presentingViewController() || controller.presentedViewController()) return false;
    controller.dismiss(true, std::move(completion));
    return true;
}

}  // namespace

DocumentInteractionController::DocumentInteractionController(Url url) : url_(std::move(url)) {}

std::string DocumentInteractionController::name() const {
    return std::filesystem::path(url_.decodedPath()).filename().string();
}

// A value snapshot: a later setUti does not change a preview or menu already built from it.
ShownDocument DocumentInteractionController::shown() const { return {url_, uti_, name()}; }

bool DocumentInteractionController::presentPreview(bool animated) {
    auto delegate = delegate_.lock();
    auto presenter = delegate ? delegate->documentInteractionControllerViewControllerForPreview(*this) : nullptr;
    // The || short-circuits, so a pending preview failure is used up only when there is a
    // presenter to show on.
    if (!presenter || DocumentServices::current().takePreviewFailure()) return false;
    // weak_from_this is empty when this controller is not owned by a shared_ptr; ended() then
    // finds no owner.
    return presenter->present(std::make_shared<DocumentPreviewController>(weak_from_this(), shown()), animated);
}

bool DocumentInteractionController::presentOpenInMenu(Rect rect, const std::shared_ptr<View>& view, bool animated,
                                                      std::function<void(bool shown)> onShown) {
    if (!view || !DocumentServices::current().openInAvailable()) return false;
    auto window = view->window();
    auto presenter = topmostPresentedViewController(window ? window->rootViewController() : nullptr);
    if (!presenter) return false;
    auto menu = std::make_shared<DocumentOpenInMenu>(shown());
    auto popover = menu->popover();
    popover.sourceView = view;
    popover.sourceRect = rect;
    menu->setPopover(popover);
    // Set before present so a completion that runs during present finds the callback.
    menu->onShown_ = std::move(onShown);
    // The completion holds the menu by shared_ptr, so the menu stays alive until it reports being
    // shown.
    if (presenter->present(menu, animated, [menu] { menu->reportShown(true); })) return true;
    // A refused menu never came up, so its callback is dropped and never hears false.
    menu->onShown_ = nullptr;
    return false;
}

void DocumentInteractionController::previewEnded() {
    if (auto delegate = delegate_.lock()) delegate->documentInteractionControllerDidEndPreview(*this);
}

DocumentPreviewController::DocumentPreviewController(std::weak_ptr<DocumentInteractionController> controller,
                                                     ShownDocument document)
    : controller_(std::move(controller)), document_(std::move(document)) {}

bool DocumentPreviewController::close() {
    // The completion holds the preview, so it still exists when ended() runs after the dismissal.
    auto self = std::static_pointer_cast<DocumentPreviewController>(shared_from_this());
    return dismissIfOnTop(*this, [self] { self->ended(); });
}

void DocumentPreviewController::leftWithPresenter() { ended(); }

void DocumentPreviewController::ended() const {
    if (auto owner = controller_.lock()) owner->previewEnded();
}

bool DocumentOpenInMenu::close() { return dismissIfOnTop(*this); }

void DocumentOpenInMenu::reportShown(bool shown) {
    // The callback is cleared before it is called, so the shown path and leftWithPresenter
    // together report at most once.
    if (auto waiting = std::exchange(onShown_, nullptr)) waiting(shown);
}
