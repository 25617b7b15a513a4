#include "platform/simulator/KeychainSimulator.h"

#include "platform/security/Keychain.h"

#include <array>
#include <utility>

namespace {

BridgeValue byteArray(const std::string& bytes) {
    BridgeArray array;
    array.reserve(bytes.size());
    for (unsigned char byte : bytes) array.emplace_back(static_cast<int>(byte));
    return array;
}

std::string bytesOf(const BridgeValue& value, const std::string& name) {
    if (const auto* text = value.getString()) return *text;
    const auto* array = value.getArray();
    if (!array) throw SimulatorError(name + " must be a text or an array of bytes");
    std::string bytes;
    for (const auto& element : *array) {
        auto byte = element.getInt();
        if (!byte || *byte < 0 || *byte > 255) throw SimulatorError(name + " must hold bytes from 0 to 255");
        bytes += static_cast<char>(*byte);
    }
    return bytes;
}

std::string requiredText(const BridgeObject& params, const std::string& key) {
    const auto* value = findValue(params, key);
    if (!value || !value->isString()) throw SimulatorError(key + " must be a text");
    return *value->getString();
}

std::string statusText(OSStatus status) {
    return keychainStatusMessage(status).value_or("status " + std::to_string(status));
}

KeychainOperation operationNamed(const std::string& name) {
    static constexpr std::array<std::pair<std::string_view, KeychainOperation>, 4> operations{{
        {"add", KeychainOperation::add},
        {"update", KeychainOperation::update},
        {"copy", KeychainOperation::copy},
        {"delete", KeychainOperation::remove},
    }};
    for (const auto& [known, operation] : operations)
        if (known == name) return operation;
    throw SimulatorError("operation must be \"add\", \"update\", \"copy\" or \"delete\"");
}

void plant(Keychain& keychain, const BridgeObject& item) {
    const std::string account = requiredText(item, "account");
    const auto* value = findValue(item, "value");
    if (!value) throw SimulatorError("value must be a text or an array of bytes");
    const OSStatus status = keychain.add({.service = requiredText(item, "service"), .account = account, .generic = account},
                                         bytesOf(*value, "value"));
    if (status != errSecSuccess) throw SimulatorError("Adding the item failed: " + statusText(status));
}

void injectFailure(Keychain& keychain, const BridgeObject& failure) {
    const auto operation = operationNamed(requiredText(failure, "operation"));
    const auto* status = findValue(failure, "status");
    const auto code = status ? status->getInt() : std::nullopt;
    if (!code || *code == errSecSuccess || *code < INT32_MIN || *code > INT32_MAX)
        throw SimulatorError("status must be a non-zero integer");
    keychain.injectStatusOnce(operation, static_cast<OSStatus>(*code));
}

BridgeObject describe(const KeychainItemAttributes& item) {
    return {{"service", item.service},
            {"account", byteArray(item.account)},
            {"generic", item.generic ? byteArray(*item.generic) : BridgeValue()},
            {"synchronizable", item.synchronizable},
            {"accessible", accessibilityName(item.accessible)},
            {"accessGroup", item.accessGroup ? BridgeValue(*item.accessGroup) : BridgeValue()}};
}

BridgeObject keychainMethod(const BridgeObject& params, SimulatorContext&) {
    auto keychain = currentKeychain();
    if (!keychain) throw SimulatorError("No keychain is available");
    if (const auto* item = findValue(params, "add")) {
        if (!item->isObject()) throw SimulatorError("add must be an object");
        plant(*keychain, *item->getObject());
    }
    if (const auto* failure = findValue(params, "fail")) {
        if (!failure->isObject()) throw SimulatorError("fail must be an object");
        injectFailure(*keychain, *failure->getObject());
    }
    std::vector<KeychainItemAttributes> items;
    if (const OSStatus status = keychain->listItems(items); status != errSecSuccess)
        throw SimulatorError("Listing the items failed: " + statusText(status));
    BridgeArray described;
    for (const auto& item : items) described.emplace_back(describe(item));
    return {{"items", std::move(described)}};
}

}  // namespace

void registerKeychainSimulatorMethods(SimulatorMethods& methods) { methods.add("sim/keychain", keychainMethod); }
