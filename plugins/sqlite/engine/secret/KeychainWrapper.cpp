/*
 * Maps keychain item operations to exceptions. Each function fetches the current keychain, calls
 * one item operation keyed by service and account, and turns the status into a
 * KeychainWrapperError whose type separates not-found from other service failures. storePassword
 * sends the empty passphrase to deletePassword and a duplicate add to updatePassword, so one call
 * sets, replaces or clears a value.
 */
#include "plugins/sqlite/engine/secret/KeychainWrapper.h"

#include "platform/security/Keychain.h"
#include "platform/values/Utf8Text.h"

#include <memory>

namespace {

// Every caller reports a null keychain as servicesError with the message for errSecNotAvailable.
std::shared_ptr<Keychain> keychainOrNull() { return currentKeychain(); }

[[noreturn]] void throwServicesError(OSStatus status) {
    throw KeychainWrapperError(KeychainErrorType::servicesError, KeychainWrapper::statusMessage(status));
}

}  // namespace

namespace KeychainWrapper {

std::string statusMessage(int status) {
    // When the platform has no message for the status, the decimal form is used; for example,
    // status 7 gives "Status Code: 7".
    if (auto message = keychainStatusMessage(status)) return *message;
    return "Status Code: " + std::to_string(status);
}

std::string getPassword(const std::string& account, const std::string& service) {
    auto keychain = keychainOrNull();
    if (!keychain) throwServicesError(errSecNotAvailable);
    std::string data;
    const OSStatus status = keychain->copyItemData(service, account, data);
    if (status == errSecItemNotFound) throw KeychainWrapperError(KeychainErrorType::itemNotFound);
    if (status != errSecSuccess) throwServicesError(status);
    // Checked after the status, so a missing item is always itemNotFound and never a conversion
    // error.
    if (!Utf8::isWellFormed(data)) throw KeychainWrapperError(KeychainErrorType::unableToConvertToString);
    return data;
}

void storePassword(const std::string& account, const std::string& service, const std::string& passphrase) {
    // The empty check runs before UTF-8 validation and the keychain lookup, so clearing never
    // fails with badData.
    if (passphrase.empty()) {
        deletePassword(account, service);
        return;
    }
    if (!Utf8::isWellFormed(passphrase)) {
        printEngineLine("Error converting value to data.");
        throw KeychainWrapperError(KeychainErrorType::badData);
    }
    auto keychain = keychainOrNull();
    if (!keychain) throwServicesError(errSecNotAvailable);
    const OSStatus status = keychain->addItem(service, account, passphrase);
    // An existing item is overwritten instead of failing; if the item vanishes between add and
    // update, updatePassword raises itemNotFound.
    if (status == errSecDuplicateItem) {
        updatePassword(account, service, passphrase);
        return;
    }
    if (status != errSecSuccess) throwServicesError(status);
}

void updatePassword(const std::string& account, const std::string& service, const std::string& passphrase) {
    auto keychain = keychainOrNull();
    if (!keychain) throwServicesError(errSecNotAvailable);
    const OSStatus status = keychain->updateItem(service, account, passphrase);
    if (status == errSecItemNotFound) {
        throw KeychainWrapperError(KeychainErrorType::itemNotFound, "Matching Item Not Found");
    }
    if (status != errSecSuccess) throwServicesError(status);
}

void deletePassword(const std::string& account, const std::string& service) {
    auto keychain = keychainOrNull();
    if (!keychain) throwServicesError(errSecNotAvailable);
    const OSStatus status = keychain->deleteItem(service, account);
    // Treating errSecItemNotFound as success lets the delete be repeated without failing.
    if (status != errSecSuccess && status != errSecItemNotFound) throwServicesError(status);
}

}  // namespace KeychainWrapper
