#include "platform/simulator/DefaultsSimulator.h"

#include "platform/foundation/UserDefaults.h"

namespace {

std::optional<BridgeObject> domainParameter(const BridgeObject& params, const char* key) {
    const auto* value = findValue(params, key);
    if (!value) return std::nullopt;
    if (!value->isObject()) throw SimulatorError(std::string(key) + " must be an object");
    return *value->getObject();
}

BridgeObject defaults(const BridgeObject& params, SimulatorContext&) {
    auto global = domainParameter(params, "global");
    auto registration = domainParameter(params, "registration");
    auto standard = UserDefaults::standard();
    if (global) standard->setGlobalDomain(std::move(*global));
    if (registration) standard->setRegistrationDomain(std::move(*registration));
    return {{"application", standard->applicationDomain()},
            {"global", standard->globalDomain()},
            {"registration", standard->registrationDomain()}};
}

}  // namespace

void registerDefaultsSimulatorMethods(SimulatorMethods& methods) { methods.add("sim/defaults", defaults); }
