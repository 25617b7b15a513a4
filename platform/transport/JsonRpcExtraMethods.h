#pragma once
// Methods the transport serves beside the plugins', from a table handed in
// from outside (the program's launch step gives it the simulator's): every
// name starts with the table's prefix, and a request whose method starts with
// it is answered from the table alone (an unknown name: method not found).
// Each method runs on the main queue once every plugin method of the
// requests read before it has returned, and answers with an object or throws
// (answered as a rejection with the error's message).

#include <functional>
#include <map>
#include <string>

#include "platform/values/BridgeValue.h"

struct JsonRpcExtraMethods {
    using Method = std::function<BridgeObject(const BridgeObject& params)>;

    std::string prefix;                     // empty: no extra methods
    std::map<std::string, Method> methods;  // by full name, prefix included
    // What rpc.discover says of each of them: its tag and its description.
    std::string tag;
    std::string description;

    bool claims(const std::string& method) const { return !prefix.empty() && method.rfind(prefix, 0) == 0; }
};
