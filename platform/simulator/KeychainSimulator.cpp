/*
 * Handles sim/keychain on currentKeychain. It can plant a generic item, arm a one-time failure
 * status for one operation, and then lists every item. Both sub-objects are parsed before the
 * keychain changes. The item is planted before the failure is armed, so this request's injected
 * status never hits its own add.
 */
#include "platform/simulator/KeychainSimulator.h"

#include "platform/security/Keychain.h"
#include "platform/simulator/SimulatorParameters.h"

#include <cstdint>
#include <optional>

namespace {

BridgeValue byteArray(const std::string& bytes) {
    BridgeArray array;
    array.reserve(bytes.size());
    // Each byte is read as unsigned, so bytes 0x80 to 0xFF come out as 128 to 255, not negative.
    for (unsigned char byte : bytes) array.emplace_back(static_cast<int>(byte));
    return array;
}

// A text, or an array of byte numbers.
std::string bytesOf(const SimulatorParameter& value) {
    // An array such as [104, 105] gives "hi"; elements outside 0 to 255 are refused by integer().
    if (value.present() && value.value().isString()) return value.text();
    if (!value.present() || !value.value().isArray()) value.refuse("a text or an array of bytes");
    std::string bytes;
    for (const auto& element : value.array()) bytes += static_cast<char>(element.integer({0, 255}));
    return bytes;
}

std::string statusText(OSStatus status) {
    // Uses the known message when keychainStatusMessage has one, otherwise text such as "status
    // -1".
    return keychainStatusMessage(status).value_or("status " + std::to_string(status));
}

const Choices<KeychainOperation> kOperations{
    {"add", KeychainOperation::add},
    {"update", KeychainOperation::update},
    {"copy", KeychainOperation::copy},
    {"delete", KeychainOperation::remove},
};

struct PlantedItem {
    std::string service;
    std::string account;
    std::string value;
};

PlantedItem plantedItem(const SimulatorParameters& item) {
    return {item.required("service").text(), item.required("account").text(), bytesOf(item.required("value"))};
}

struct InjectedFailure {
    KeychainOperation operation;
    OSStatus status;
};

// The status must fit a 32-bit OSStatus. Zero, errSecSuccess, is refused.
InjectedFailure injectedFailure(const SimulatorParameters& failure) {
    const auto operation = failure.required("operation").choice(kOperations);
    const auto status = failure.required("status");
    const auto code = status.integer({INT32_MIN, INT32_MAX});
    if (code == errSecSuccess) status.refuse("a non-zero status from " + std::to_string(INT32_MIN) + " to " +
                                             std::to_string(INT32_MAX));
    return {operation, static_cast<OSStatus>(code)};
}

void plant(Keychain& keychain, const PlantedItem& item) {
    const OSStatus status =
        keychain.add({.service = item.service, .account = item.account, .generic = item.account}, item.value);
    if (status != errSecSuccess) throw SimulatorError("Adding the item failed: " + statusText(status));
}

// The account and generic attributes are raw bytes, so they are reported as byte arrays. generic
// and accessGroup are null when absent.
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
    // The keychain is checked before the parameters are read, so with no keychain even a malformed
    // request reports only that.
    if (!keychain) throw SimulatorError("No keychain is available");
    // Read whole before anything changes: a bad request plants nothing.
    const SimulatorParameters p(params);
    std::optional<PlantedItem> item;
    if (auto given = p.optional("add")) item = plantedItem(given->object({"service", "account", "value"}));
    std::optional<InjectedFailure> failure;
    if (auto given = p.optional("fail")) failure = injectedFailure(given->object({"operation", "status"}));
    if (item) plant(*keychain, *item);
    if (failure) keychain->injectStatusOnce(failure->operation, failure->status);
    std::vector<KeychainItemAttributes> items;
    // A listing failure throws after planting and arming, so the planted item and the armed status
    // stay in place although the request fails.
    if (const OSStatus status = keychain->listItems(items); status != errSecSuccess)
        throw SimulatorError("Listing the items failed: " + statusText(status));
    BridgeArray described;
    for (const auto& item : items) described.emplace_back(describe(item));
    return {{"items", std::move(described)}};
}

}  // namespace

void registerKeychainSimulatorMethods(SimulatorMethods& methods) {
    methods.add("sim/keychain", {"add", "fail"}, keychainMethod);
}
