#include "platform/security/Keychain.h"

#include <mutex>

namespace {

std::mutex currentMutex;  // guards currentKeychainInstance
std::shared_ptr<Keychain> currentKeychainInstance;

}  // namespace

std::optional<std::string> keychainStatusMessage(OSStatus status) {
    switch (status) {
    case errSecSuccess: return "No error.";
    case errSecIO: return "I/O error.";
    case errSecParam: return "One or more parameters passed to a function were not valid.";
    case errSecAllocate: return "Failed to allocate memory.";
    case errSecNotAvailable: return "No keychain is available.";
    case errSecDuplicateItem: return "The specified item already exists in the keychain.";
    case errSecItemNotFound: return "The specified item could not be found in the keychain.";
    case errSecInteractionNotAllowed: return "User interaction is not allowed.";
    case errSecDecode: return "Unable to decode the provided data.";
    default: return std::nullopt;
    }
}

std::shared_ptr<Keychain> currentKeychain() {
    std::lock_guard lock(currentMutex);
    return currentKeychainInstance;
}

void setCurrentKeychain(std::shared_ptr<Keychain> keychain) {
    std::lock_guard lock(currentMutex);
    currentKeychainInstance = std::move(keychain);
}
