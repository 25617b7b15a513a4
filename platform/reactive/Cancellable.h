#pragma once
// The handle of one subscription: ending the handle (cancel, reassignment or
// destruction) ends the subscription. Empty handles end nothing.
//
// A handle is a plain value: one owner uses it at a time. What it ends may be
// shared with other threads; see Stream.h for what cancelling guarantees.

#include <functional>
#include <utility>

class Cancellable {
public:
    Cancellable() = default;
    explicit Cancellable(std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {}
    Cancellable(Cancellable&& other) noexcept : onCancel_(std::exchange(other.onCancel_, nullptr)) {}
    // Ends the subscription held before, then takes the other's.
    Cancellable& operator=(Cancellable&& other) noexcept {
        if (this != &other) {
            auto taken = std::exchange(other.onCancel_, nullptr);
            cancel();
            onCancel_ = std::move(taken);
        }
        return *this;
    }
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;
    ~Cancellable() { cancel(); }

    // Ends the subscription; later calls do nothing.
    void cancel() {
        if (auto onCancel = std::exchange(onCancel_, nullptr)) onCancel();
    }
    // True while the handle holds a subscription it has not ended.
    explicit operator bool() const { return static_cast<bool>(onCancel_); }

private:
    std::function<void()> onCancel_;
};
