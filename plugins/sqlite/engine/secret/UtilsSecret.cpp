/*
 * Reads and writes the database passphrase as a keychain item under the service unlockSecret.
 * Keychain errors become UtilsSecretError for callers that need an operation's case. The first
 * check of an account copies a passphrase over from the unprefixed account.
 */
#include "plugins/sqlite/engine/secret/UtilsSecret.h"

#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/secret/KeychainWrapper.h"

namespace UtilsSecret {

// For example, prefix "app" gives "app_PelloraSQLitePlugin".
std::string accountForPrefix(const std::string& keychainPrefix) {
    return keychainPrefix + "_" + legacyAccount;
}

std::string getStoredPassphrase(const std::string& account) {
    try {
        return KeychainWrapper::getPassword(account, keychainService);
    } catch (const KeychainWrapperError& error) {
        // Only not-found maps to "", which keeps a failed read distinct from an absent passphrase.
        if (error.type() == KeychainErrorType::itemNotFound) return std::string();
        throw;
    }
}

void setPassphrase(const std::string& account, const std::string& passphrase) {
    try {
        KeychainWrapper::storePassword(account, keychainService, passphrase);
    } catch (const KeychainWrapperError& error) {
        // errorGenericDescription supplies the keychain error's text after the fixed prefix.
        throw UtilsSecretError(UtilsSecretError::Case::setPassphrase,
                               "SetPassphrase command failed : " + errorGenericDescription(error));
    }
}

std::string storedPassphraseOrFail(const std::string& account, UtilsSecretError::Case errorCase) {
    try {
        return getStoredPassphrase(account);
    } catch (const KeychainWrapperError&) {
        throw UtilsSecretError(errorCase, unreadableKeychain);
    }
}

void storeOrFail(const std::string& account, const std::string& passphrase, UtilsSecretError::Case errorCase) {
    rethrowAs<UtilsSecretError>(errorCase, {UtilsSecretError::Case::setPassphrase},
                                [&] { setPassphrase(account, passphrase); });
}

bool hasStoredPassphrase(const std::string& account) {
    // The prefixed account takes precedence; the legacy account is read only when the prefixed one
    // holds nothing.
    if (!getStoredPassphrase(account).empty()) return true;
    const std::string legacyPassphrase = getStoredPassphrase(legacyAccount);
    if (legacyPassphrase.empty()) return false;
    // The legacy item is copied, not moved, so it stays stored. A failed write here raises
    // UtilsSecretError setPassphrase, not a keychain error.
    setPassphrase(account, legacyPassphrase);
    return true;
}

}  // namespace UtilsSecret
