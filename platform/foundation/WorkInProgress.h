#pragma once
// Finite work the process has taken on and not yet finished: the tasks of
// serial queues (from being queued until they have run), replies on their
// way, transfers in flight. Each piece holds a token while it is pending; a
// piece that hands work on takes the next token before it gives its own
// back (a task queues its follow-up before it ends), so work passing from
// one piece to the next is never uncounted in between.
//
// The end of input waits until there is none, so that no call is ended
// while an answer is still on its way to it. Not counted: the main queue
// (its due work is seen there), timers not yet due, and standing
// subscriptions (observers, location updates), which bring work only when
// something reports to them.
//
// The count is the process's; every operation is safe from any thread.

#include <cstddef>

class WorkInProgress {
public:
    // One piece of work in progress while held; movable, released once.
    class Token {
    public:
        Token();
        ~Token();
        Token(Token&& other) noexcept;
        Token& operator=(Token&& other) noexcept;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;

        // Gives the work back before the token goes (once; later calls do nothing).
        void release();

    private:
        bool held_ = true;
    };

    static std::size_t count();
    // Blocks until no token is held.
    static void waitUntilNone();
};
