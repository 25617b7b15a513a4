/*
 * Handles sim/defaults. It reads the optional "global" and "registration" objects and installs
 * each one given as that domain of the standard user defaults. It then answers all three domains
 * as they stand after the change.
 */
#include "platform/simulator/DefaultsSimulator.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/simulator/SimulatorParameters.h"

namespace {

// An absent key yields nothing, which tells the caller to keep that domain as it is.
std::optional<BridgeObject> domainParameter(const SimulatorParameters& params, const char* key) {
    auto domain = params.optional(key);
    if (!domain) return std::nullopt;
    return domain->dataObject();
}

// Both domains are read before either setter runs, so a refusal while reading "registration"
// leaves the global domain untouched.
BridgeObject defaults(const BridgeObject& params, SimulatorContext&) {
    const SimulatorParameters p(params);
    auto global = domainParameter(p, "global");
    auto registration = domainParameter(p, "registration");
    auto standard = UserDefaults::standard();
    if (global) standard->setGlobalDomain(std::move(*global));
    if (registration) standard->setRegistrationDomain(std::move(*registration));
    return {{"application", standard->applicationDomain()},
            {"global", standard->globalDomain()},
            {"registration", standard->registrationDomain()}};
}

}  // namespace

void registerDefaultsSimulatorMethods(SimulatorMethods& methods) {
    methods.add("sim/defaults", {"global", "registration"}, defaults);
}
