#pragma once
// Transfers that run on threads of their own and end with their owner:
// destroying the set cancels every transfer still running and waits for
// its thread. Finished threads are joined when the next one starts.

#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "platform/foundation/WorkInProgress.h"

class TransferThreads {
public:
    TransferThreads() = default;
    ~TransferThreads();
    TransferThreads(const TransferThreads&) = delete;
    TransferThreads& operator=(const TransferThreads&) = delete;

    // Runs `work` on a new thread; `cancel` asks it to end soon (it is called
    // on the destroying thread while `work` may still run).
    void start(std::function<void()> work, std::function<void()> cancel);
    // Threads whose work has not finished. Each also counts as work in
    // progress until its work is done (the end of input waits for it).
    std::size_t running() const;

    // Work in progress while it lives: for a transfer on a thread that no set owns.
    using InFlight = WorkInProgress::Token;

private:
    struct Transfer {
        std::function<void()> cancel;
        bool finished = false;
        std::thread thread;
    };

    mutable std::mutex mutex_;  // guards transfers_ and each entry's `finished`
    std::list<Transfer> transfers_;  // a list: entries stay put while their threads run
};
