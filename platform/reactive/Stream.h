#pragma once
// Event streams with cancellable subscriptions.
//
// Delivery: values reach a subscriber synchronously, on the thread that sends
// them, until its subscription ends. A subscription ends when it is cancelled
// (through its Cancellable), or when the stream fails or completes; from then
// on nothing more reaches that subscriber, not even the rest of a send in
// progress. So a subscriber may cancel inside its own callback.
//
// Threads: subscribing, cancelling and sending are safe from any thread. A
// cancel keeps every delivery that starts after it from reaching the
// subscriber; one already running on another thread finishes. Sends from
// several threads at once may reach a subscriber at once and in either order,
// so a stream whose order matters is fed from one thread or strand. Callbacks
// run with no lock of the stream held: they may subscribe, cancel and send on
// the same stream (they must not throw).
//
// Failure: a `Stream<T, E>` may fail once with an E; a `Stream<T>` (E = Never)
// cannot fail. Operators make new streams, and every subscription to such a
// stream subscribes anew to its sources.
//
// Demand: most sources push values as they come. A demand-driven source (one
// that reads, say a file in chunks) sends only as many values as its
// subscriber asked for (Demand.h) and waits for the next request. `subscribe`
// asks for unlimited values as it attaches; `subscribeOnDemand` asks for none
// and hands back a handle to ask with. Push sources ignore requests; operators
// pass each request on to their sources as it is.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/reactive/Cancellable.h"
#include "platform/reactive/Demand.h"

// The failure type of a stream that cannot fail.
struct Never {};

// What a `map` step returns to make its stream fail.
template <class E>
struct Failure {
    E error;
};
template <class T, class E>
using Failable = std::variant<T, Failure<E>>;

template <class T, class E = Never>
class Stream;

namespace reactive {

// One subscriber's end of a chain of streams. It delivers until it ends
// (cancelled, failed or completed), and never after; ending it also ends what
// feeds it (its disconnection).
template <class T, class E>
class Receiver {
public:
    struct Handlers {
        std::function<void(const T&)> value;
        std::function<void(const E&)> failure;
        std::function<void()> completion;
    };

    explicit Receiver(Handlers handlers) : handlers_(std::make_shared<const Handlers>(std::move(handlers))) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    void receive(const T& value) {
        if (auto handlers = current(); handlers && handlers->value) handlers->value(value);
    }
    void fail(const E& error) {
        if (auto handlers = end(); handlers && handlers->failure) handlers->failure(error);
    }
    void complete() {
        if (auto handlers = end(); handlers && handlers->completion) handlers->completion();
    }
    void cancel() { end(); }
    // Asks the source for more values; nothing once the receiver ended, or
    // for a source that pushes.
    void request(Demand demand) {
        std::function<void(Demand)> onRequest;
        {
            std::lock_guard lock(mutex_);
            if (handlers_) onRequest = onRequest_;
        }
        if (onRequest) onRequest(demand);
    }
    // What a demand-driven source does on a request (replaces the one set before).
    void setRequestHandler(std::function<void(Demand)> onRequest) {
        std::lock_guard lock(mutex_);
        if (handlers_) onRequest_ = std::move(onRequest);
    }
    bool isActive() const {
        std::lock_guard lock(mutex_);
        return handlers_ != nullptr;
    }
    // What ending this receiver must end too (leaving a source's list, or the
    // receivers that feed this one); replaces the one set before. Runs at once
    // when the receiver has already ended.
    void setDisconnect(std::function<void()> disconnect) {
        {
            std::lock_guard lock(mutex_);
            if (handlers_) {
                disconnect_ = std::move(disconnect);
                return;
            }
        }
        if (disconnect) disconnect();
    }

private:
    std::shared_ptr<const Handlers> current() const {
        std::lock_guard lock(mutex_);
        return handlers_;
    }
    // Ends the receiver; gives its handlers to the one caller that ended it.
    // Dropping the handlers and the disconnection here breaks the reference
    // cycles a chain of receivers holds while it lives.
    std::shared_ptr<const Handlers> end() {
        std::shared_ptr<const Handlers> handlers;
        std::function<void()> disconnect;
        std::function<void(Demand)> onRequest;
        {
            std::lock_guard lock(mutex_);
            handlers = std::move(handlers_);
            disconnect = std::move(disconnect_);
            onRequest = std::move(onRequest_);
            handlers_ = nullptr;
            disconnect_ = nullptr;
            onRequest_ = nullptr;
        }
        if (disconnect) disconnect();
        return handlers;
    }

    mutable std::mutex mutex_;                 // guards handlers_, disconnect_ and onRequest_
    std::shared_ptr<const Handlers> handlers_;  // none once ended
    std::function<void()> disconnect_;
    std::function<void(Demand)> onRequest_;
};

template <class R>
struct FailableTraits : std::false_type {};
template <class U, class F>
struct FailableTraits<std::variant<U, Failure<F>>> : std::true_type {
    using Value = U;
    using Error = F;
};

// The failure handler that passes an upstream failure on to `downstream`;
// none for upstreams that cannot fail.
template <class E, class U, class F>
std::function<void(const E&)> forwardFailure(const std::shared_ptr<Receiver<U, F>>& downstream) {
    if constexpr (std::is_same_v<E, Never>) {
        return nullptr;
    } else {
        static_assert(std::is_convertible_v<E, F>, "the upstream failure must convert to the stream's failure");
        return [downstream](const E& error) { downstream->fail(error); };
    }
}

// A receiver that feeds `downstream` and ends when it ends.
template <class T, class E, class U, class F>
std::shared_ptr<Receiver<T, E>> relay(const std::shared_ptr<Receiver<U, F>>& downstream,
                                      std::function<void(const T&)> value, std::function<void(const E&)> failure) {
    auto upstream = std::make_shared<Receiver<T, E>>(typename Receiver<T, E>::Handlers{
        std::move(value), std::move(failure), [downstream] { downstream->complete(); }});
    downstream->setDisconnect([upstream] { upstream->cancel(); });
    downstream->setRequestHandler([upstream](Demand demand) { upstream->request(demand); });
    return upstream;
}

// The subscribers of one source (a subject or a published value). A
// subscriber leaves the list when its subscription ends.
template <class T, class E>
class Fanout : public std::enable_shared_from_this<Fanout<T, E>> {
public:
    using ReceiverPtr = std::shared_ptr<Receiver<T, E>>;

    // Adds the receiver; once the source has ended, ends it the same way at once.
    void add(const ReceiverPtr& receiver) {
        std::optional<Ending> ended;
        {
            std::lock_guard lock(mutex_);
            if (ending_) ended = ending_;
            else receivers_.push_back(receiver);
        }
        if (ended) {
            finish(receiver, *ended);
            return;
        }
        std::weak_ptr<Fanout> weak = this->weak_from_this();
        receiver->setDisconnect([weak, raw = receiver.get()] {
            if (auto self = weak.lock()) self->remove(raw);
        });
    }
    void send(const T& value) const {
        for (const auto& receiver : snapshot()) receiver->receive(value);
    }
    // Ends every subscription, and every later one at once: with `failure`, or completed.
    void end(std::optional<E> failure) {
        std::vector<ReceiverPtr> receivers;
        {
            std::lock_guard lock(mutex_);
            if (ending_) return;
            ending_ = Ending{std::move(failure)};
            receivers.swap(receivers_);
        }
        for (const auto& receiver : receivers) finish(receiver, *ending_);
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return receivers_.size();
    }

private:
    struct Ending {
        std::optional<E> failure;  // none: completed
    };

    std::vector<ReceiverPtr> snapshot() const {
        std::lock_guard lock(mutex_);
        return receivers_;
    }
    void remove(const Receiver<T, E>* receiver) {
        std::lock_guard lock(mutex_);
        std::erase_if(receivers_, [receiver](const ReceiverPtr& r) { return r.get() == receiver; });
    }
    static void finish(const ReceiverPtr& receiver, const Ending& ending) {
        if (ending.failure) receiver->fail(*ending.failure);
        else receiver->complete();
    }

    mutable std::mutex mutex_;  // guards receivers_ and ending_ (ending_ is written once)
    std::vector<ReceiverPtr> receivers_;
    std::optional<Ending> ending_;
};

}  // namespace reactive

// A subscription made with `subscribeOnDemand`: asks for values, and ends
// the subscription as a Cancellable does (cancel, or destruction).
class DemandSubscription {
public:
    DemandSubscription() = default;
    DemandSubscription(std::function<void(Demand)> request, Cancellable cancellable)
        : request_(std::move(request)), cancellable_(std::move(cancellable)) {}

    // Values the source may deliver from now on, on top of those asked for before.
    void request(Demand demand) const {
        if (request_ && cancellable_) request_(demand);
    }
    void cancel() { cancellable_.cancel(); }
    // The handle as a plain Cancellable (for a set of subscriptions).
    Cancellable intoCancellable() && { return std::move(cancellable_); }

private:
    std::function<void(Demand)> request_;
    Cancellable cancellable_;
};

template <class T, class E>
class Stream {
public:
    using Value = T;
    using Error = E;
    using ReceiverPtr = std::shared_ptr<reactive::Receiver<T, E>>;
    // Attaches one subscription's receiver to the source. The source delivers
    // to it and sets its disconnection.
    using Connect = std::function<void(const ReceiverPtr&)>;

    explicit Stream(Connect connect) : connect_(std::make_shared<const Connect>(std::move(connect))) {}

    // Subscribes: values, then at most one failure or completion, until the
    // handle ends the subscription. Values sent during the subscription (a
    // published value's current one) arrive before this returns.
    // A demand-driven source delivers everything it has before this returns.
    [[nodiscard]] Cancellable subscribe(std::function<void(const T&)> onValue,
                                        std::function<void(const E&)> onFailure = nullptr,
                                        std::function<void()> onCompletion = nullptr) const {
        auto receiver = attach(std::move(onValue), std::move(onFailure), std::move(onCompletion));
        receiver->request(Demand::unlimited());
        return Cancellable([receiver] { receiver->cancel(); });
    }

    // Subscribes without asking for values: a demand-driven source sends
    // nothing until the handle asks (a push source sends as it goes).
    [[nodiscard]] DemandSubscription subscribeOnDemand(std::function<void(const T&)> onValue,
                                                       std::function<void(const E&)> onFailure = nullptr,
                                                       std::function<void()> onCompletion = nullptr) const {
        auto receiver = attach(std::move(onValue), std::move(onFailure), std::move(onCompletion));
        return DemandSubscription([receiver](Demand demand) { receiver->request(demand); },
                                  Cancellable([receiver] { receiver->cancel(); }));
    }

    void connect(const ReceiverPtr& receiver) const { (*connect_)(receiver); }

    // A stream that completes at once.
    static Stream empty() {
        return Stream([](const ReceiverPtr& receiver) { receiver->complete(); });
    }
    // A stream that fails at once.
    static Stream failing(E error) {
        return Stream([error](const ReceiverPtr& receiver) { receiver->fail(error); });
    }

    // Skips the first `count` values of each subscription.
    Stream dropFirst(std::size_t count = 1) const {
        Stream source = *this;
        return Stream([source, count](const ReceiverPtr& downstream) {
            auto remaining = std::make_shared<std::atomic<std::size_t>>(count);
            source.connect(reactive::relay<T, E>(
                downstream,
                [downstream, remaining](const T& value) {
                    std::size_t left = remaining->load();
                    while (left > 0 && !remaining->compare_exchange_weak(left, left - 1)) {}
                    if (left == 0) downstream->receive(value);
                },
                reactive::forwardFailure<E>(downstream)));
        });
    }

    // Values of both streams as they come; fails when either fails, completes
    // when both have completed. This stream is subscribed to first.
    Stream merge(const Stream& other) const {
        Stream first = *this;
        Stream second = other;
        return Stream([first, second](const ReceiverPtr& downstream) {
            auto open = std::make_shared<std::atomic<int>>(2);
            auto makeInput = [&] {
                return std::make_shared<reactive::Receiver<T, E>>(typename reactive::Receiver<T, E>::Handlers{
                    [downstream](const T& value) { downstream->receive(value); },
                    reactive::forwardFailure<E>(downstream), [downstream, open] {
                        if (--*open == 0) downstream->complete();
                    }});
            };
            auto a = makeInput();
            auto b = makeInput();
            downstream->setDisconnect([a, b] {
                a->cancel();
                b->cancel();
            });
            downstream->setRequestHandler([a, b](Demand demand) {
                a->request(demand);
                b->request(demand);
            });
            first.connect(a);
            second.connect(b);
        });
    }

    // Each value transformed. A transform that returns `Failable<U, F>` can end
    // the stream by returning a `Failure<F>`; the stream then fails with F (an
    // upstream failure must convert to F).
    template <class Transform>
    auto map(Transform transform) const {
        using Result = std::invoke_result_t<const Transform&, const T&>;
        Stream source = *this;
        if constexpr (reactive::FailableTraits<Result>::value) {
            using U = typename reactive::FailableTraits<Result>::Value;
            using F = typename reactive::FailableTraits<Result>::Error;
            return Stream<U, F>([source, transform](const std::shared_ptr<reactive::Receiver<U, F>>& downstream) {
                source.connect(reactive::relay<T, E>(
                    downstream,
                    [downstream, transform](const T& value) {
                        Result result = transform(value);
                        if (auto* mapped = std::get_if<0>(&result)) downstream->receive(*mapped);
                        else downstream->fail(std::get<1>(result).error);
                    },
                    reactive::forwardFailure<E>(downstream)));
            });
        } else {
            return Stream<Result, E>(
                [source, transform](const std::shared_ptr<reactive::Receiver<Result, E>>& downstream) {
                    source.connect(reactive::relay<T, E>(
                        downstream, [downstream, transform](const T& value) { downstream->receive(transform(value)); },
                        reactive::forwardFailure<E>(downstream)));
                });
        }
    }

    // On failure, goes on with the stream that `recover` returns for the
    // failure (of the same values; it may fail in its own way or not at all).
    template <class Recover>
    auto catchError(Recover recover) const {
        using Replacement = std::invoke_result_t<const Recover&, const E&>;
        using F = typename Replacement::Error;
        static_assert(std::is_same_v<typename Replacement::Value, T>, "the replacement must carry the same values");
        Stream source = *this;
        return Stream<T, F>([source, recover](const std::shared_ptr<reactive::Receiver<T, F>>& downstream) {
            source.connect(reactive::relay<T, E>(
                downstream, [downstream](const T& value) { downstream->receive(value); },
                [downstream, recover](const E& error) {
                    Replacement replacement = recover(error);
                    replacement.connect(reactive::relay<T, F>(
                        downstream, [downstream](const T& value) { downstream->receive(value); },
                        reactive::forwardFailure<F>(downstream)));
                }));
        });
    }

private:
    ReceiverPtr attach(std::function<void(const T&)> onValue, std::function<void(const E&)> onFailure,
                       std::function<void()> onCompletion) const {
        auto receiver = std::make_shared<reactive::Receiver<T, E>>(typename reactive::Receiver<T, E>::Handlers{
            std::move(onValue), std::move(onFailure), std::move(onCompletion)});
        connect(receiver);
        return receiver;
    }

    std::shared_ptr<const Connect> connect_;  // constant after construction
};
