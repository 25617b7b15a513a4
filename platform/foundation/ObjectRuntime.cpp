/*
 * Holds a mutex-guarded map from class name to that class's methods by selector, each an
 * implementation pointer plus a type encoding. Every accessor holds the lock only for its lookup.
 * send finds the implementation through instanceMethod and calls it after the lock is released.
 * setImplementation swaps in a new pointer and answers the old one, which a later
 * setImplementation call can put back.
 */
#include "platform/foundation/ObjectRuntime.h"

MethodImplementation makeImplementation(MethodFunction function) {
    return std::make_shared<const MethodFunction>(std::move(function));
}

ObjectRuntime& ObjectRuntime::shared() {
    static ObjectRuntime runtime;
    return runtime;
}

void ObjectRuntime::defineClass(const std::string& className) {
    std::lock_guard lock(mutex_);
    // try_emplace leaves an existing class and its methods untouched.
    classes_.try_emplace(className);
}

bool ObjectRuntime::hasClass(const std::string& className) const {
    std::lock_guard lock(mutex_);
    return classes_.count(className) != 0;
}

void ObjectRuntime::removeClass(const std::string& className) {
    std::lock_guard lock(mutex_);
    classes_.erase(className);
}

MethodImplementation ObjectRuntime::instanceMethod(const std::string& className, const std::string& selector) const {
    std::lock_guard lock(mutex_);
    auto c = classes_.find(className);
    if (c == classes_.end()) return nullptr;
    auto m = c->second.find(selector);
    // The shared pointer itself is answered, so a caller holding it keeps the same function even
    // after the method is replaced or the class is removed.
    return m == c->second.end() ? nullptr : m->second.implementation;
}

std::optional<std::string> ObjectRuntime::typeEncoding(const std::string& className, const std::string& selector) const {
    std::lock_guard lock(mutex_);
    auto c = classes_.find(className);
    if (c == classes_.end()) return std::nullopt;
    auto m = c->second.find(selector);
    if (m == c->second.end()) return std::nullopt;
    return m->second.typeEncoding;
}

MethodImplementation ObjectRuntime::setImplementation(const std::string& className, const std::string& selector,
                                                      MethodImplementation implementation) {
    // Null is refused before locking, here and in addMethod, so no implementation stored through
    // these calls is null.
    if (!implementation) return nullptr;
    std::lock_guard lock(mutex_);
    auto c = classes_.find(className);
    if (c == classes_.end()) return nullptr;
    auto m = c->second.find(selector);
    if (m == c->second.end()) return nullptr;
    // After the swap `implementation` holds the previous one, which is answered; the type encoding
    // stays as it was.
    std::swap(m->second.implementation, implementation);
    return implementation;
}

bool ObjectRuntime::addMethod(const std::string& className, const std::string& selector,
                              MethodImplementation implementation, const std::string& typeEncoding) {
    if (!implementation) return false;
    std::lock_guard lock(mutex_);
    auto c = classes_.find(className);
    if (c == classes_.end()) return false;
    // try_emplace keeps an existing method and reports false, so addMethod never replaces an
    // implementation.
    return c->second.try_emplace(selector, Method{std::move(implementation), typeEncoding}).second;
}

std::optional<std::any> ObjectRuntime::send(const std::string& className, const std::string& selector,
                                            const std::any& receiver) const {
    // Called outside the lock: an implementation may itself use the runtime.
    auto implementation = instanceMethod(className, selector);
    if (!implementation) return std::nullopt;
    return (*implementation)(receiver);
}
