#pragma once
// An event stream that holds no value: each value sent reaches only the
// subscribers present when it is sent. A subject may end its stream once,
// failing or completing it; later subscribers then end at once the same way.
//
// Copies share one subject. Threads and callbacks: as in Stream.h.

#include <memory>
#include <optional>

#include "platform/reactive/Stream.h"

template <class T, class E = Never>
class Subject {
public:
    Subject() : fanout_(std::make_shared<reactive::Fanout<T, E>>()) {}

    void send(const T& value) const { fanout_->send(value); }
    void fail(const E& error) const { fanout_->end(error); }
    void complete() const { fanout_->end(std::nullopt); }

    Stream<T, E> stream() const {
        auto fanout = fanout_;
        return Stream<T, E>([fanout](const typename Stream<T, E>::ReceiverPtr& receiver) { fanout->add(receiver); });
    }
    std::size_t subscriberCount() const { return fanout_->count(); }

private:
    std::shared_ptr<reactive::Fanout<T, E>> fanout_;  // constant after construction
};
