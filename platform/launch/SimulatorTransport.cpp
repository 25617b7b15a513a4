#include "platform/launch/SimulatorTransport.h"

#include <memory>

JsonRpcExtraMethods simulatorTransportMethods(SimulatorContext context) {
    SimulatorMethods simulator;
    registerSimulatorMethods(simulator);
    // Shared by every method; used on the main queue only, where they all run.
    auto shared = std::make_shared<SimulatorContext>(std::move(context));
    JsonRpcExtraMethods table{"sim/", {}, "sim", "Drives the simulated device. Options: see docs/simulator/."};
    for (const auto& name : simulator.names())
        table.methods.emplace(name, [method = *simulator.find(name), shared](const BridgeObject& params) {
            return method(params, *shared);
        });
    return table;
}
