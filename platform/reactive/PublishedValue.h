#pragma once
// A value that publishes every assignment. A new subscriber receives the
// current value at once, during the subscription, and then every later
// assignment, also one equal to the value before. It never fails or completes.
//
// Copies share one value. Threads and callbacks: as in Stream.h; reading and
// assigning are safe from any thread, and assignments that must reach
// subscribers in order come from one thread or strand.

#include <memory>
#include <mutex>

#include "platform/reactive/Stream.h"

template <class T>
class PublishedValue {
public:
    explicit PublishedValue(T initial = T{}) : core_(std::make_shared<Core>(std::move(initial))) {}

    T get() const { return core_->read(); }
    // Stores the value, then sends it to every subscriber.
    void set(T value) const {
        {
            std::lock_guard lock(core_->mutex);
            core_->value = value;
        }
        core_->fanout->send(value);
    }

    Stream<T> stream() const {
        auto core = core_;
        return Stream<T>([core](const typename Stream<T>::ReceiverPtr& receiver) {
            // Listed first, so no assignment made after the replay is missed.
            core->fanout->add(receiver);
            receiver->receive(core->read());
        });
    }
    std::size_t subscriberCount() const { return core_->fanout->count(); }

private:
    struct Core {
        explicit Core(T initial) : value(std::move(initial)) {}
        T read() {
            std::lock_guard lock(mutex);
            return value;
        }
        std::mutex mutex;  // guards value
        T value;
        std::shared_ptr<reactive::Fanout<T, Never>> fanout = std::make_shared<reactive::Fanout<T, Never>>();
    };
    std::shared_ptr<Core> core_;  // constant after construction
};
