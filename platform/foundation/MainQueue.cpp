/*
 * Runs tasks on one main thread in due-time order against a replaceable clock, so tests can drive
 * time by hand. Two maps are kept in step under mutex_: order_, sorted by (due time, id), picks
 * the next task, and tasks_, keyed by id, serves cancel. schedule inserts into both and takeDue
 * removes from both. drain runs each due task outside the lock and re-queues a repeating one. run
 * alternates drain with sleeping on wake_ until stop(), while advanceManualClock steps a
 * ManualClock through the due times instead.
 */
#include "platform/foundation/MainQueue.h"

#include <future>

MainQueue::MainQueue() : clock_(std::make_shared<SystemClock>()), mainThread_(std::this_thread::get_id()) {}

MainQueue& MainQueue::shared() {
    static MainQueue queue;
    return queue;
}

void MainQueue::async(Task task) {
    std::unique_lock lock(mutex_);
    auto now = clock_->now();
    // Unlocks before schedule, which takes the non-recursive mutex itself.
    lock.unlock();
    schedule(now, std::move(task), std::nullopt);
}

MainQueue::TaskId MainQueue::asyncAfter(std::chrono::nanoseconds delay, Task task) {
    std::unique_lock lock(mutex_);
    auto due = clock_->now() + delay;
    lock.unlock();
    return schedule(due, std::move(task), std::nullopt);
}

MainQueue::TaskId MainQueue::scheduleRepeating(std::chrono::nanoseconds interval, Task task) {
    std::unique_lock lock(mutex_);
    auto due = clock_->now() + interval;
    lock.unlock();
    return schedule(due, std::move(task), interval);
}

MainQueue::TaskId MainQueue::schedule(ClockTime due, Task task, std::optional<std::chrono::nanoseconds> repeat) {
    std::lock_guard lock(mutex_);
    // Ids increase, so tasks due at the same time run in the order they were scheduled; a
    // repeating task keeps its id when it is re-queued.
    TaskId id = nextSequence_++;
    Key key{due, id};
    order_.emplace(key, id);
    tasks_.emplace(id, std::make_pair(key, Entry{std::move(task), repeat}));
    wake_.notify_all();
    return id;
}

void MainQueue::cancel(TaskId id) {
    std::lock_guard lock(mutex_);
    // A task that cancels itself while running is no longer in tasks_ (takeDue extracted it), so
    // this flag is what stops drain from re-queueing it.
    if (id == runningTask_) runningCancelled_ = true;
    auto it = tasks_.find(id);
    if (it == tasks_.end()) return;
    order_.erase(it->second.first);
    tasks_.erase(it);
}

void MainQueue::sync(const Task& task) {
    // On the main thread the task runs at once, because waiting would block the only thread that
    // drains the queue. Elsewhere the reference captures stay valid, since this call does not
    // return before set_value.
    if (isMainThread()) {
        task();
        return;
    }
    std::promise<void> done;
    async([&] {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

bool MainQueue::isMainThread() const {
    std::lock_guard lock(mutex_);
    return mainThread_ == std::this_thread::get_id();
}

void MainQueue::becomeMainThread() {
    std::lock_guard lock(mutex_);
    mainThread_ = std::this_thread::get_id();
}

void MainQueue::setClock(std::shared_ptr<Clock> clock) {
    {
        std::lock_guard lock(mutex_);
        clock_ = clock;
    }
    // Only a ManualClock gets a listener: advancing it wakes run(), which otherwise waits without
    // a deadline under a manual clock.
    if (auto* manual = dynamic_cast<ManualClock*>(clock.get())) {
        manual->setAdvanceListener([this] {
            std::lock_guard lock(mutex_);
            wake_.notify_all();
        });
    }
}

std::shared_ptr<Clock> MainQueue::clock() const {
    std::lock_guard lock(mutex_);
    return clock_;
}

std::optional<std::pair<MainQueue::TaskId, MainQueue::Entry>> MainQueue::takeDue() {
    std::lock_guard lock(mutex_);
    if (order_.empty()) return std::nullopt;
    auto first = order_.begin();
    if (first->first.first > clock_->now()) return std::nullopt;
    TaskId id = first->second;
    auto node = tasks_.extract(id);
    order_.erase(first);
    // Set under the same lock that removes the task, so a cancel made while the task runs is seen
    // by drain.
    runningTask_ = id;
    runningCancelled_ = false;
    return std::make_pair(id, std::move(node.mapped().second));
}

std::size_t MainQueue::drain() {
    std::size_t ran = 0;
    while (auto due = takeDue()) {
        auto& [id, entry] = *due;
        // Runs unlocked so the task may schedule or cancel. The re-queue takes now after the task
        // ends: with a 10ms interval and a 3ms run, the task is next due 13ms after it started.
        entry.task();
        ++ran;
        std::unique_lock lock(mutex_);
        runningTask_ = 0;
        if (entry.repeat && !runningCancelled_) {
            Key key{clock_->now() + *entry.repeat, id};
            order_.emplace(key, id);
            tasks_.emplace(id, std::make_pair(key, std::move(entry)));
        }
    }
    return ran;
}

std::optional<ClockTime> MainQueue::earliestDue() const {
    std::lock_guard lock(mutex_);
    if (order_.empty()) return std::nullopt;
    return order_.begin()->first.first;
}

std::optional<std::size_t> MainQueue::advanceManualClock(std::chrono::nanoseconds by) {
    auto manual = std::dynamic_pointer_cast<ManualClock>(clock());
    if (!manual) return std::nullopt;
    // Stepping to each due time in turn: with tasks due at +5 and +8 and by = 10, the clock goes
    // to +5 and runs the first, then to +8 and runs the second, then ends at +10.
    const ClockTime end = manual->now() + by;
    std::size_t ran = drain();
    // A task another thread adds meanwhile may be due already: the clock never goes back.
    while (auto due = earliestDue()) {
        if (*due > end) break;
        if (*due > manual->now()) manual->advance(*due - manual->now());
        ran += drain();
    }
    if (end > manual->now()) manual->advance(end - manual->now());
    return ran + drain();
}

void MainQueue::run() {
    becomeMainThread();
    for (;;) {
        drain();
        std::unique_lock lock(mutex_);
        // The request is consumed, so run() can be called again. It is only seen after a drain, so
        // tasks already due run first.
        if (stopRequested_) {
            stopRequested_ = false;
            return;
        }
        // Work added after the drain looked (its wake-up already went) runs now.
        if (!order_.empty() && order_.begin()->first.first <= clock_->now()) continue;
        // Under a manual clock, time moves only through advance, so there is no deadline; schedule
        // or the listener wakes the wait.
        if (order_.empty() || clock_->isManual()) {
            wake_.wait(lock);
        } else {
            auto next = order_.begin()->first.first;
            if (next > clock_->now()) wake_.wait_until(lock, next);
        }
    }
}

void MainQueue::stop() {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    wake_.notify_all();
}

bool MainQueue::hasDueWork() const {
    std::lock_guard lock(mutex_);
    return !order_.empty() && order_.begin()->first.first <= clock_->now();
}

bool MainQueue::isEmpty() const {
    std::lock_guard lock(mutex_);
    return order_.empty();
}

// Drops queued tasks only. A repeating task that is running now is still re-queued by drain, which
// checks only runningCancelled_.
void MainQueue::reset() {
    std::lock_guard lock(mutex_);
    order_.clear();
    tasks_.clear();
}
