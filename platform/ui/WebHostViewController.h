#pragma once
// The bridge runtime's host view controller, with the interface orientations
// it allows (the platform's interface orientation numbers).

#include <mutex>
#include <vector>

#include "platform/ui/ViewController.h"

class WebHostViewController : public ViewController {
public:
    using ViewController::ViewController;

    // Read and written on the main queue and read by call threads; guarded.
    std::vector<int> allowedOrientations() const {
        std::lock_guard lock(orientationMutex_);
        return allowedOrientations_;
    }
    void setAllowedOrientations(std::vector<int> orientations) {
        std::lock_guard lock(orientationMutex_);
        allowedOrientations_ = std::move(orientations);
    }
    // Tells the platform to read the supported orientations again.
    void setNeedsUpdateOfSupportedInterfaceOrientations() {
        std::lock_guard lock(orientationMutex_);
        ++orientationUpdates_;
    }
    int supportedOrientationUpdates() const {
        std::lock_guard lock(orientationMutex_);
        return orientationUpdates_;
    }

private:
    mutable std::mutex orientationMutex_;  // guards the fields below
    // A phone app's usual list: portrait and both landscapes.
    std::vector<int> allowedOrientations_{1, 3, 4};
    int orientationUpdates_ = 0;
};
