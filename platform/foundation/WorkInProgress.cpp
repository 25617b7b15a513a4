/*
 * Keeps one process-wide count of held tokens under a mutex. Each constructed token adds one;
 * release takes it off once and wakes every waiter when it reaches zero, which waitUntilNone waits
 * for.
 */
#include "platform/foundation/WorkInProgress.h"

#include <condition_variable>
#include <mutex>
#include <new>

namespace {

struct ProcessCount {
    std::mutex mutex;  // guards pending
    std::condition_variable none;
    std::size_t pending = 0;
};

ProcessCount& processCount() {
    // Never destroyed (as LevelDB's NoDestructor): a static queue that goes
    // after it at the process's end still gives its tokens back.
    alignas(ProcessCount) static unsigned char storage[sizeof(ProcessCount)];
    // The function-local static is initialised once, even when several threads get here first
    // together.
    static ProcessCount* const count = ::new (storage) ProcessCount();
    return *count;
}

}  // namespace

WorkInProgress::Token::Token() {
    auto& count = processCount();
    std::lock_guard lock(count.mutex);
    ++count.pending;
}

WorkInProgress::Token::~Token() { release(); }

// Moving leaves the count unchanged; the moved-from token has held_ false, so its destructor does
// nothing.
WorkInProgress::Token::Token(Token&& other) noexcept : held_(other.held_) { other.held_ = false; }

WorkInProgress::Token& WorkInProgress::Token::operator=(Token&& other) noexcept {
    if (this != &other) {
        // The token's own earlier piece is given back before it takes over the other's.
        release();
        held_ = other.held_;
        other.held_ = false;
    }
    return *this;
}

void WorkInProgress::Token::release() {
    // held_ is cleared first, so any later call returns here.
    if (!held_) return;
    held_ = false;
    auto& count = processCount();
    std::lock_guard lock(count.mutex);
    if (--count.pending == 0) count.none.notify_all();
}

std::size_t WorkInProgress::count() {
    auto& count = processCount();
    std::lock_guard lock(count.mutex);
    return count.pending;
}

void WorkInProgress::waitUntilNone() {
    auto& count = processCount();
    std::unique_lock lock(count.mutex);
    // The predicate returns at once when nothing is held and covers spurious wakeups.
    count.none.wait(lock, [&] { return count.pending == 0; });
}
