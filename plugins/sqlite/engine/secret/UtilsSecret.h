#pragma once
// Passphrase rules over the keychain: storing the database passphrase and
// asking whether one is stored (copying it from the older, unprefixed
// account). Every operation uses the service "unlockSecret". The secret
// operations that also re-key database files add their functions here.

#include "plugins/sqlite/engine/EngineError.h"

#include <string>

enum class UtilsSecretErrorCase {
    setPassphrase,
    setEncryptionSecret,
    changeEncryptionSecret,
    clearEncryptionSecret,
    checkEncryptionSecret,
};

struct UtilsSecretErrorTraits {
    using Case = UtilsSecretErrorCase;
    static constexpr std::string_view typeName = "UtilsSecretError";
    static constexpr std::string_view caseNames[] = {"setPassphrase", "setEncryptionSecret",
                                                     "changeEncryptionSecret", "clearEncryptionSecret",
                                                     "checkEncryptionSecret"};
};

using UtilsSecretError = EngineError<UtilsSecretErrorTraits>;

namespace UtilsSecret {

inline constexpr const char* keychainService = "unlockSecret";
// The older account, without the keychain prefix.
inline constexpr const char* legacyAccount = "PelloraSQLitePlugin";

// keychain prefix + "_" + "PelloraSQLitePlugin".
std::string accountForPrefix(const std::string& keychainPrefix);

// The passphrase stored for the account, or "" when there is none. Any other
// keychain failure is raised (KeychainWrapperError): a read that failed never
// counts as "nothing stored".
std::string getStoredPassphrase(const std::string& account);

// Stores (or, with "", removes) the account's passphrase; case setPassphrase.
void setPassphrase(const std::string& account, const std::string& passphrase);

// The failures of the secret operations, each raised as the operation's case.
inline constexpr const char* unreadableKeychain = "keychain could not be read";
inline constexpr const char* unwritableKeychain = "keychain could not be written";

// As getStoredPassphrase; a keychain failure fails with errorCase
// "keychain could not be read" (it never counts as "nothing stored").
std::string storedPassphraseOrFail(const std::string& account, UtilsSecretError::Case errorCase);
// As setPassphrase; a failure fails with errorCase and its message.
void storeOrFail(const std::string& account, const std::string& passphrase, UtilsSecretError::Case errorCase);

// Whether a passphrase is stored for the account; copies the unprefixed
// account's passphrase over when the account has none. A keychain read
// failure is raised as KeychainWrapperError.
bool hasStoredPassphrase(const std::string& account);

}  // namespace UtilsSecret
