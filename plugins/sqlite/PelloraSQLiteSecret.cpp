// The manager's encryption secret operations. Every one needs encryption in
// the configuration; those that set, change, clear or check the secret close
// every connection first, so that no open handle holds a file being re-keyed.
#include "plugins/sqlite/PelloraSQLite.h"
#include "plugins/sqlite/engine/secret/UtilsSecret.h"
#include "plugins/sqlite/engine/secret/UtilsSecretManagement.h"

namespace {

// A `UtilsSecretError` of the operation's own case keeps its message; every
// other failure (a failed close of the connections included) is written in
// its text form.
template <class Body>
auto secretOperation(UtilsSecretError::Case ownCase, const Body& body) -> decltype(body()) {
    try {
        return body();
    } catch (const UtilsSecretError& error) {
        if (error.is(ownCase)) throw PelloraSQLiteError(error.message());
        throw PelloraSQLiteError(errorTextForm(error));
    } catch (const std::exception& error) {
        throw PelloraSQLiteError(errorTextForm(error));
    }
}

// The re-keying itself, answering the call; runs on the call thread, or on the
// main queue after a biometric check.
void runSecretChange(const CallPtr& call, const std::string& prefixKeychain, const std::string& passphrase,
                     const std::string& oldPassphrase, const std::string& databaseLocation,
                     const GlobalSQLite& globalData) {
    const ReturnHandler answer;
    const std::string prefix = "ChangeEncryptionSecret: ";
    try {
        UtilsSecret::changeEncryptionSecret(prefixKeychain, passphrase, oldPassphrase, databaseLocation, globalData);
    } catch (const UtilsSecretError& error) {
        if (!error.is(UtilsSecretError::Case::changeEncryptionSecret)) {
            return answer.rReject(call, prefix + errorGenericDescription(error));
        }
        return answer.rReject(call, prefix + error.message());
    } catch (const std::exception& error) {
        return answer.rReject(call, prefix + errorGenericDescription(error));
    }
    answer.rVoid(call);
}

}  // namespace

void PelloraSQLite::requireEncryption() const {
    requireInit();
    if (!isEncryption()) throw PelloraSQLiteError("No Encryption set in pellora.config");
}

bool PelloraSQLite::isSecretStored() {
    requireEncryption();
    return UtilsSecret::hasStoredPassphrase(account());
}

void PelloraSQLite::setEncryptionSecret(const std::string& passphrase) {
    requireEncryption();
    secretOperation(UtilsSecretError::Case::setEncryptionSecret, [&] {
        closeAllConnections();
        UtilsSecret::setEncryptionSecret(prefixKeychain(), passphrase, databaseLocation(), config().globalSecrets);
    });
}

void PelloraSQLite::clearEncryptionSecret() {
    requireEncryption();
    secretOperation(UtilsSecretError::Case::clearEncryptionSecret, [&] {
        closeAllConnections();
        UtilsSecret::clearEncryptionSecret(prefixKeychain());
    });
}

int PelloraSQLite::checkEncryptionSecret(const std::string& passphrase) {
    requireEncryption();
    return secretOperation(UtilsSecretError::Case::checkEncryptionSecret, [&] {
        closeAllConnections();
        return UtilsSecret::checkEncryptionSecret(prefixKeychain(), passphrase);
    });
}

void PelloraSQLite::changeEncryptionSecret(const CallPtr& call, const std::string& passphrase,
                                           const std::string& oldPassphrase) {
    requireEncryption();
    // From here on the call is answered here, exactly once.
    try {
        closeAllConnections();
    } catch (const std::exception& error) {
        return retHandler().rReject(call, "ChangeEncryptionSecret: " + errorGenericDescription(error));
    }
    const std::string prefix = prefixKeychain();
    const std::string location = databaseLocation();
    const GlobalSQLite globalData = config().globalSecrets;
    authorizeSecretChange(
        [call, prefix, passphrase, oldPassphrase, location, globalData] {
            runSecretChange(call, prefix, passphrase, oldPassphrase, location, globalData);
        },
        [call](const std::string& message) { ReturnHandler().rReject(call, "ChangeEncryptionSecret: " + message); });
}
