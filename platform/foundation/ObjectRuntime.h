#pragma once
// The platform's object runtime, as far as method implementations go: classes
// by name, each with instance methods by selector, whose implementations can
// be looked up, replaced, added and later put back. Changes are process-wide
// and taken from any thread (the table is guarded).

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// An implementation receives the object the message was sent to and answers
// a value of any type. Implementations compare by identity.
using MethodFunction = std::function<std::any(const std::any& receiver)>;
using MethodImplementation = std::shared_ptr<const MethodFunction>;

MethodImplementation makeImplementation(MethodFunction function);

class ObjectRuntime {
public:
    static ObjectRuntime& shared();

    // Defines a class with no methods; an existing class is kept as it is.
    void defineClass(const std::string& className);
    bool hasClass(const std::string& className) const;
    // Forgets a class and its methods (stand-ins re-create theirs in tests).
    void removeClass(const std::string& className);

    // The method's implementation; none when the class or the method is missing.
    MethodImplementation instanceMethod(const std::string& className, const std::string& selector) const;
    std::optional<std::string> typeEncoding(const std::string& className, const std::string& selector) const;

    // Gives an existing method a new implementation and answers the previous
    // one; none (and no change) when the class or the method is missing.
    MethodImplementation setImplementation(const std::string& className, const std::string& selector,
                                           MethodImplementation implementation);
    // Adds a method; false when the class is missing or already has the method.
    bool addMethod(const std::string& className, const std::string& selector, MethodImplementation implementation,
                   const std::string& typeEncoding);

    // Sends the message: the implementation's answer, or none when there is no such method.
    std::optional<std::any> send(const std::string& className, const std::string& selector,
                                 const std::any& receiver = {}) const;

private:
    struct Method {
        MethodImplementation implementation;
        std::string typeEncoding;
    };
    using Methods = std::map<std::string, Method>;

    mutable std::mutex mutex_;  // guards classes_
    std::map<std::string, Methods> classes_;
};
