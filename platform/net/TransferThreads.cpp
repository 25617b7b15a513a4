#include "platform/net/TransferThreads.h"

#include <iterator>
#include <memory>

TransferThreads::~TransferThreads() {
    std::list<Transfer> ending;
    {
        std::lock_guard lock(mutex_);
        for (Transfer& transfer : transfers_) {
            if (!transfer.finished && transfer.cancel) transfer.cancel();
        }
        ending.swap(transfers_);
    }
    for (Transfer& transfer : ending) transfer.thread.join();
}

void TransferThreads::start(std::function<void()> work, std::function<void()> cancel) {
    std::list<Transfer> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = transfers_.begin(); it != transfers_.end();) {
            auto next = std::next(it);
            if (it->finished) finished.splice(finished.end(), transfers_, it);
            it = next;
        }
    }
    // Their work is done; at most the end of the thread is left.
    for (Transfer& done : finished) done.thread.join();
    {
        std::lock_guard lock(mutex_);
        Transfer& transfer = transfers_.emplace_back();
        transfer.cancel = std::move(cancel);
        // Counted from here; a thread that can't start releases the count with its work.
        auto inFlight = std::make_unique<InFlight>();
        try {
            transfer.thread = std::thread([this, &transfer, work = std::move(work),
                                           inFlight = std::move(inFlight)]() mutable {
                try {
                    work();
                } catch (...) {
                    // The work answers its own failures; nothing may leave the thread.
                }
                {
                    std::lock_guard done(mutex_);
                    transfer.finished = true;
                }
                inFlight.reset();
            });
        } catch (...) {
            transfers_.pop_back();
            throw;
        }
    }
}

std::size_t TransferThreads::running() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const Transfer& transfer : transfers_) count += transfer.finished ? 0 : 1;
    return count;
}
