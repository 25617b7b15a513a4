#pragma once
// The "sim/..." methods that drive the simulated device. Each stand-in that a
// test must drive registers its methods here, with the names each takes (a
// request with any other is refused before the method runs); they run on the
// main queue and answer with an object or throw SimulatorError.

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/values/BridgeValue.h"
#include "platform/foundation/TextError.h"

class BridgeRuntime;
class ApplicationDelegate;
class Window;

struct SimulatorError : TextError {
    using TextError::TextError;
};

// The names a method, or an object it defines, takes, in the order its page lists them.
using ParameterNames = std::vector<std::string>;

// What a simulator method may reach.
struct SimulatorContext {
    BridgeRuntime* runtime = nullptr;
    std::shared_ptr<ApplicationDelegate> delegate;
    std::shared_ptr<Window> window;
};

class SimulatorMethods {
public:
    using Method = std::function<BridgeObject(const BridgeObject& params, SimulatorContext& context)>;

    // `takes`: every parameter name the method's page lists, whatever the action.
    void add(const std::string& name, ParameterNames takes, Method method);
    // Nothing when no method has that name.
    const Method* find(const std::string& name) const;
    // Every registered name, in order.
    std::vector<std::string> names() const;

private:
    std::map<std::string, Method> methods_;
};

// Every stand-in's methods, in one place.
void registerSimulatorMethods(SimulatorMethods& methods);
