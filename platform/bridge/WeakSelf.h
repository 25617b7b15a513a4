#pragma once

#include <memory>

// Lets work that outlives a call (main-queue steps, timers, observer blocks) reach
// its owner only while the owner exists. The owner holds a `WeakSelf<Owner>` built
// from `this`; queued work captures `weakSelf.handle()` and asks `lock()` when it
// runs. Destroying the owner makes every handle answer nothing from then on.
//
// A handle tells whether the owner still exists; it does not keep it alive. Work
// that uses the owner must run on the queue the owner is destroyed from (the main
// queue or the plugin's own strand), as every plugin's does.
template <class Owner>
class WeakSelf {
public:
    class Handle {
    public:
        Handle() = default;
        // The owner, or nullptr once it is gone.
        Owner* lock() const {
            auto cell = cell_.lock();
            return cell ? *cell : nullptr;
        }
        explicit operator bool() const { return lock() != nullptr; }

    private:
        friend class WeakSelf;
        explicit Handle(std::weak_ptr<Owner*> cell) : cell_(std::move(cell)) {}
        std::weak_ptr<Owner*> cell_;
    };

    explicit WeakSelf(Owner* owner) : cell_(std::make_shared<Owner*>(owner)) {}
    WeakSelf(const WeakSelf&) = delete;
    WeakSelf& operator=(const WeakSelf&) = delete;

    Handle handle() const { return Handle(cell_); }

private:
    std::shared_ptr<Owner*> cell_;  // constant after construction
};
