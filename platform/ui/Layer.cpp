/*
 * Each layer owns its sublayers by shared_ptr and points up to its superlayer by weak_ptr. Every
 * read or change of the tree or of the capture flag takes the one tree lock. A layer is hidden
 * from capture by its own flag or by any ancestor's.
 */
#include "platform/ui/Layer.h"

#include <algorithm>
#include <mutex>

namespace {

// One lock for every tree: a move touches three layers and a cycle check
// walks up from the new parent, so per-layer locks would have to nest.
std::mutex& treeLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::shared_ptr<Layer> Layer::superlayer() const {
    std::lock_guard lock(treeLock());
    return superlayer_.lock();
}

std::vector<std::shared_ptr<Layer>> Layer::sublayers() const {
    std::lock_guard lock(treeLock());
    return sublayers_;
}

bool Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    // A null layer, or adding a layer to itself, is refused before locking.
    if (!layer || layer.get() == this) return false;
    std::lock_guard lock(treeLock());
    // The walk goes up from this layer; meeting the new child among the ancestors means the move
    // would form a cycle.
    for (auto current = superlayer_.lock(); current; current = current->superlayer_.lock())
        if (current == layer) return false;
    // The child is first taken from its old parent. A layer already under this one is moved to the
    // end of the list.
    layer->detachLocked();
    layer->superlayer_ = weak_from_this();
    sublayers_.push_back(layer);
    return true;
}

void Layer::removeFromSuperlayer() {
    std::lock_guard lock(treeLock());
    detachLocked();
}

void Layer::removeFrom(const Layer& superlayer) {
    std::lock_guard lock(treeLock());
    // Detaches only while that layer is still the superlayer.
    if (superlayer_.lock().get() == &superlayer) detachLocked();
}

// The caller holds the tree lock. If the parent is gone, only the up pointer is cleared.
void Layer::detachLocked() {
    auto parent = superlayer_.lock();
    superlayer_.reset();
    if (parent) std::erase_if(parent->sublayers_, [this](const std::shared_ptr<Layer>& l) { return l.get() == this; });
}

bool Layer::isWithin(const Layer& ancestor) const {
    // A layer counts as within itself; this check needs no lock.
    if (&ancestor == this) return true;
    std::lock_guard lock(treeLock());
    for (auto current = superlayer_.lock(); current; current = current->superlayer_.lock())
        if (current.get() == &ancestor) return true;
    return false;
}

bool Layer::excludesFromCapture() const {
    std::lock_guard lock(treeLock());
    return excludesFromCapture_;
}

void Layer::setExcludesFromCapture(bool excludes) {
    std::lock_guard lock(treeLock());
    excludesFromCapture_ = excludes;
}

bool Layer::isHiddenFromCapture() const {
    std::lock_guard lock(treeLock());
    // The own flag is checked first, then each ancestor's up to the root.
    if (excludesFromCapture_) return true;
    for (auto current = superlayer_.lock(); current; current = current->superlayer_.lock())
        if (current->excludesFromCapture_) return true;
    return false;
}
