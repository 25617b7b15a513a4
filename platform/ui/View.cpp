/*
 * Implements views whose fields sit under one mutex per view, with the subview tree mirrored in
 * the layer tree. Observers of frame and bounds are kept as numbered registrations. Tokens hold
 * the view weakly and remove their registration by id. The locks of two views are taken one after
 * the other, never together.
 */
#include "platform/ui/View.h"

#include <algorithm>

#include "platform/ui/Window.h"

ViewObservation& ViewObservation::operator=(ViewObservation&& other) noexcept {
    // Moving a token onto itself does nothing; otherwise its own observer is removed first, and
    // the source's id is zeroed so that its destructor removes nothing.
    if (this != &other) {
        reset();
        view_ = std::move(other.view_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void ViewObservation::reset() {
    // Id 0 marks an empty token; observe never hands it out, because ids start at 1.
    if (auto view = view_.lock(); view && id_ != 0) view->removeObserver(id_);
    view_.reset();
    id_ = 0;
}

Rect View::frame() const {
    std::lock_guard lock(mutex_);
    return frame_;
}

void View::setFrame(Rect frame) {
    {
        std::lock_guard lock(mutex_);
        // Frame and bounds share one size: setting the frame to (10, 20, 100, 50) makes the bounds
        // size 100 x 50 and keeps the bounds origin.
        frame_ = frame;
        bounds_.size = frame.size;
    }
    // Notified after the lock is released, so an observer may read or set the view.
    notify(ViewKeyPath::frame, frame);
}

Rect View::bounds() const {
    std::lock_guard lock(mutex_);
    return bounds_;
}

void View::setBounds(Rect bounds) {
    {
        std::lock_guard lock(mutex_);
        bounds_ = bounds;
        frame_.size = bounds.size;
    }
    notify(ViewKeyPath::bounds, bounds);
}

double View::alpha() const {
    std::lock_guard lock(mutex_);
    return alpha_;
}

void View::setAlpha(double alpha) {
    std::lock_guard lock(mutex_);
    // Out-of-range alpha is clamped: 1.5 stores 1 and -0.2 stores 0.
    alpha_ = std::clamp(alpha, 0.0, 1.0);
}

bool View::isHidden() const {
    std::lock_guard lock(mutex_);
    return hidden_;
}

void View::setHidden(bool hidden) {
    std::lock_guard lock(mutex_);
    hidden_ = hidden;
}

std::optional<Color> View::backgroundColor() const {
    std::lock_guard lock(mutex_);
    return backgroundColor_;
}

void View::setBackgroundColor(std::optional<Color> color) {
    std::lock_guard lock(mutex_);
    backgroundColor_ = color;
}

bool View::isUserInteractionEnabled() const {
    std::lock_guard lock(mutex_);
    return userInteractionEnabled_;
}

void View::setUserInteractionEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    userInteractionEnabled_ = enabled;
}

unsigned View::autoresizingMask() const {
    std::lock_guard lock(mutex_);
    return autoresizingMask_;
}

void View::setAutoresizingMask(unsigned mask) {
    std::lock_guard lock(mutex_);
    autoresizingMask_ = mask;
}

bool View::translatesAutoresizingMaskIntoConstraints() const {
    std::lock_guard lock(mutex_);
    return translatesAutoresizingMask_;
}

void View::setTranslatesAutoresizingMaskIntoConstraints(bool translates) {
    std::lock_guard lock(mutex_);
    translatesAutoresizingMask_ = translates;
}

EdgeInsets View::safeAreaInsets() const {
    std::lock_guard lock(mutex_);
    return safeAreaInsets_;
}

void View::setSafeAreaInsets(EdgeInsets insets) {
    std::lock_guard lock(mutex_);
    safeAreaInsets_ = insets;
}

void View::addConstraint(LayoutConstraint constraint) {
    std::lock_guard lock(mutex_);
    constraints_.push_back(std::move(constraint));
}

std::vector<LayoutConstraint> View::constraints() const {
    std::lock_guard lock(mutex_);
    return constraints_;
}

void View::addSubview(const std::shared_ptr<View>& view) {
    // A null view or the view itself is ignored. Adding a current subview again takes it out
    // first, so it moves to the end and loses its constraints.
    if (!view || view.get() == this) return;
    view->removeFromSuperview();
    {
        std::lock_guard lock(view->mutex_);
        view->superview_ = weak_from_this();
    }
    // Done without either view's lock; addSublayer also takes the layer out of wherever it was.
    layer_->addSublayer(view->layer_);
    std::lock_guard lock(mutex_);
    subviews_.push_back(view);
}

void View::removeFromSuperview() {
    std::shared_ptr<View> parent;
    {
        std::lock_guard lock(mutex_);
        parent = superview_.lock();
        superview_.reset();
        // Constraints to the old neighbourhood go with the move, as on the platform.
        if (parent) constraints_.clear();
    }
    if (!parent) return;
    // The layer is detached only when it is still a sublayer of the parent's layer, since layers
    // may have been moved elsewhere.
    layer_->removeFrom(*parent->layer_);
    std::lock_guard lock(parent->mutex_);
    std::erase_if(parent->subviews_, [this](const std::shared_ptr<View>& v) { return v.get() == this; });
}

std::vector<std::shared_ptr<View>> View::subviews() const {
    std::lock_guard lock(mutex_);
    return subviews_;
}

std::shared_ptr<View> View::superview() const {
    std::lock_guard lock(mutex_);
    return superview_.lock();
}

std::shared_ptr<Window> View::window() const {
    // A view not owned by a shared pointer locks to null and so has no window; a Window is
    // returned as its own window.
    std::shared_ptr<const View> current = weak_from_this().lock();
    while (current) {
        if (auto window = std::dynamic_pointer_cast<const Window>(current))
            return std::const_pointer_cast<Window>(window);
        current = current->superview();
    }
    return nullptr;
}

ViewObservation View::observe(ViewKeyPath key, Observer observer) {
    std::lock_guard lock(mutex_);
    auto id = nextObserverId_++;
    // The observer is stored behind a shared pointer, so snapshot copies share it and it stays
    // alive if it is removed during its own call.
    observers_.push_back({id, key, std::make_shared<Observer>(std::move(observer))});
    return ViewObservation(weak_from_this(), id);
}

std::size_t View::observerCount() const {
    std::lock_guard lock(mutex_);
    return observers_.size();
}

void View::removeObserver(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [id](const Registration& r) { return r.id == id; });
}

void View::notify(ViewKeyPath key, Rect value) {
    std::vector<Registration> snapshot;
    {
        std::lock_guard lock(mutex_);
        // Observers added during this round are not in the copy, so they are not called.
        snapshot = observers_;
    }
    for (const auto& registration : snapshot) {
        if (registration.key != key) continue;
        {
            // An observer removed by an earlier one in this round is not called.
            std::lock_guard lock(mutex_);
            bool present = std::any_of(observers_.begin(), observers_.end(),
                                       [&](const Registration& r) { return r.id == registration.id; });
            if (!present) continue;
        }
        (*registration.observer)(key, value);
    }
}

std::optional<ViewTransition> View::lastTransition() const {
    std::lock_guard lock(mutex_);
    return lastTransition_;
}

void View::recordTransition(ViewTransition transition) {
    std::lock_guard lock(mutex_);
    lastTransition_ = transition;
}
