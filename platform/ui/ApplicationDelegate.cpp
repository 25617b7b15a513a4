/*
 * Keeps a process-wide map from class name to delegate factory, guarded by one mutex.
 */
#include "platform/ui/ApplicationDelegate.h"

#include <map>
#include <mutex>

namespace {
std::mutex classesMutex;  // guards classes()
// The map is built on first use, so static registrations in other files find it whatever their
// initialization order.
std::map<std::string, ApplicationDelegateClasses::Factory>& classes() {
    static std::map<std::string, ApplicationDelegateClasses::Factory> map;
    return map;
}
}  // namespace

void ApplicationDelegateClasses::add(const std::string& className, Factory factory) {
    std::lock_guard lock(classesMutex);
    classes()[className] = std::move(factory);
}

std::shared_ptr<ApplicationDelegate> ApplicationDelegateClasses::create(const std::string& className) {
    Factory factory;
    {
        std::lock_guard lock(classesMutex);
        auto it = classes().find(className);
        if (it == classes().end()) return nullptr;
        factory = it->second;
    }
    // The factory runs after the lock is released, so a delegate constructor that registers or
    // creates a class doesn't block on the mutex.
    return factory();
}
