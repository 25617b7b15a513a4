#include "plugins/sqlite/engine/secret/KeychainWrapper.h"

#include "platform/security/Keychain.h"

#include <unicode/ustring.h>

#include <climits>
#include <memory>

namespace {

bool isUtf8(const std::string& bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    return status != U_INVALID_CHAR_FOUND && status != U_ILLEGAL_ARGUMENT_ERROR &&
           (U_SUCCESS(status) || status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING);
}

std::shared_ptr<Keychain> keychainOrNull() { return currentKeychain(); }

[[noreturn]] void throwServicesError(OSStatus status) {
    throw KeychainWrapperError(KeychainErrorType::servicesError, KeychainWrapper::statusMessage(status));
}

}  // namespace

namespace KeychainWrapper {

std::string statusMessage(int status) {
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
    if (!isUtf8(data)) throw KeychainWrapperError(KeychainErrorType::unableToConvertToString);
    return data;
}

void storePassword(const std::string& account, const std::string& service, const std::string& passphrase) {
    if (passphrase.empty()) {
        deletePassword(account, service);
        return;
    }
    if (!isUtf8(passphrase)) {
        printEngineLine("Error converting value to data.");
        throw KeychainWrapperError(KeychainErrorType::badData);
    }
    auto keychain = keychainOrNull();
    if (!keychain) throwServicesError(errSecNotAvailable);
    const OSStatus status = keychain->addItem(service, account, passphrase);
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
    if (status != errSecSuccess && status != errSecItemNotFound) throwServicesError(status);
}

}  // namespace KeychainWrapper
