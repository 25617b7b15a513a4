#pragma once
// The plugin's thin layer over the current keychain (platform/security):
// one generic-password item per (account, service) holding UTF-8 text.

#include "plugins/sqlite/engine/EngineError.h"

#include <string>

enum class KeychainErrorType { badData, servicesError, itemNotFound, unableToConvertToString };

struct KeychainWrapperErrorTraits {
    using Case = KeychainErrorType;
    static constexpr std::string_view typeName = "KeychainWrapperError";
    static constexpr std::string_view caseNames[] = {"badData", "servicesError", "itemNotFound",
                                                     "unableToConvertToString"};
};

// The record of an optional message and a type (the case).
class KeychainWrapperError : public EngineError<KeychainWrapperErrorTraits> {
public:
    using EngineError::EngineError;
    KeychainErrorType type() const { return errorCase(); }
};

namespace KeychainWrapper {

// The stored text. itemNotFound (no message) when there is no item,
// unableToConvertToString when its data is not UTF-8, servicesError otherwise.
std::string getPassword(const std::string& account, const std::string& service);
// Adds or replaces the item; the empty passphrase removes it instead.
void storePassword(const std::string& account, const std::string& service, const std::string& passphrase);
void updatePassword(const std::string& account, const std::string& service, const std::string& passphrase);
// Succeeds when there is no item.
void deletePassword(const std::string& account, const std::string& service);

// The servicesError message for a status: the platform's message, or
// "Status Code: " and the status in decimal.
std::string statusMessage(int status);

}  // namespace KeychainWrapper
