#include "platform/foundation/Strand.h"

#include <exception>

#include "platform/foundation/SystemLog.h"
#include "platform/foundation/TextError.h"

namespace {

void runGuarded(const Strand::Task& task) {
    try {
        task();
    } catch (const std::exception& error) {
        SystemLog("Strand: a task threw: " + errorMessage(error));
    } catch (...) {
        SystemLog("Strand: a task threw");
    }
}

}  // namespace

void Strand::post(Task task) {
    std::unique_lock lock(mutex_);
    tasks_.push_back(std::move(task));
    if (running_) return;  // the running thread, maybe this one, takes it in turn
    runTasks(lock);
    runAfterwardWork(lock);
}

void Strand::dispatch(Task task) {
    if (isRunningHere()) runGuarded(task);
    else post(std::move(task));
}

bool Strand::isRunningHere() const {
    std::lock_guard lock(mutex_);
    return running_ && runner_ == std::this_thread::get_id();
}

void Strand::afterward(Task work) {
    std::unique_lock lock(mutex_);
    afterward_.push_back(std::move(work));
    if (!running_) runAfterwardWork(lock);
}

void Strand::runTasks(std::unique_lock<std::mutex>& lock) {
    running_ = true;
    runner_ = std::this_thread::get_id();
    while (!tasks_.empty()) {
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        runGuarded(task);
        lock.lock();
    }
    running_ = false;
    runner_ = {};
}

void Strand::runAfterwardWork(std::unique_lock<std::mutex>& lock) {
    // One thread at a time, so the work keeps its order; a nested call (work
    // that posts to the strand) leaves its new work to the loop below.
    if (runningAfterward_) return;
    runningAfterward_ = true;
    while (!afterward_.empty()) {
        Task work = std::move(afterward_.front());
        afterward_.pop_front();
        lock.unlock();
        runGuarded(work);
        lock.lock();
    }
    runningAfterward_ = false;
}
