#pragma once
// Layers: the drawing tree beside the view tree. Every view has one layer; a
// subview's layer is a sublayer of its superview's layer, and a window's
// layer is a sublayer of its scene's layer. Code may move layers elsewhere
// (the two trees then differ, as on the platform).
//
// Capture: a layer that excludes captures leaves itself and everything below
// it out of screenshots and screen recordings.
//
// Threads: the links of every layer tree are guarded by one lock, so layers
// may be read and moved from any thread.

#include <memory>
#include <vector>

class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer() = default;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    std::shared_ptr<Layer> superlayer() const;
    std::vector<std::shared_ptr<Layer>> sublayers() const;
    // Moves `layer` here, out of its superlayer, as the last sublayer. False
    // (and nothing changes) for none, for this layer itself and for one of its
    // superlayers, which would make the tree a cycle.
    bool addSublayer(const std::shared_ptr<Layer>& layer);
    void removeFromSuperlayer();
    // Takes this layer out of `superlayer` when it is one of its sublayers.
    void removeFrom(const Layer& superlayer);
    // Whether `ancestor` is this layer or one of its superlayers.
    bool isWithin(const Layer& ancestor) const;

    bool excludesFromCapture() const;
    void setExcludesFromCapture(bool excludes);
    // True when this layer or a superlayer excludes captures.
    bool isHiddenFromCapture() const;

private:
    void detachLocked();

    std::weak_ptr<Layer> superlayer_;               // guarded by the tree lock
    std::vector<std::shared_ptr<Layer>> sublayers_;  // guarded by the tree lock
    bool excludesFromCapture_ = false;              // guarded by the tree lock
};
