// The manager's encryption secret operations. Every one needs encryption in
// the configuration; those that set, change, clear or check the secret close
// every connection first, so that no open handle holds a file being re-keyed,
// and then restore interrupted upgrades and finish an unfinished secret
// change, so that they start from files and a keychain that agree.
#include "plugins/sqlite/PelloraSQLite.h"
#include "plugins/sqlite/PelloraSQLiteFailures.h"
#include "plugins/sqlite/engine/secret/UtilsSecret.h"
#include "plugins/sqlite/engine/secret/UtilsSecretManagement.h"

using namespace manager_failures;

namespace {

constexpr std::string_view changePrefix = "ChangeEncryptionSecret: ";

// Runs a step of the secret change; its failure rejects the call with the
// method's prefix (the generic description of errors other than its own).
template <class Body>
bool changeStep(const CallPtr& call, std::initializer_list<CasePrefix> keepingMessage, const Body& body) {
    try {
        allToFailed(keepingMessage, {changePrefix, ErrorForm::genericDescription}, body);
        return true;
    } catch (const PelloraSQLiteError& error) {
        ReturnHandler().rReject(call, error.message());
        return false;
    }
}

// The re-keying itself, answering the call; runs on the call thread, or on the
// main queue after a biometric check.
void runSecretChange(const CallPtr& call, const std::string& prefixKeychain, const std::string& passphrase,
                     const std::string& oldPassphrase, const std::string& databaseLocation,
                     const GlobalSQLite& globalData) {
    const bool changed = changeStep(call, {{UtilsSecretError::Case::changeEncryptionSecret, changePrefix}}, [&] {
        UtilsSecret::changeEncryptionSecret(prefixKeychain, passphrase, oldPassphrase, databaseLocation, globalData);
    });
    if (changed) ReturnHandler().rVoid(call);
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
    // No connection opens between the closing and the last re-keyed file.
    std::lock_guard placement(placementMutex_);
    allToFailed({UtilsSecretError::Case::setEncryptionSecret}, [&] {
        closeAllConnections();
        settleBeforeSecretOperation(UtilsSecretError::Case::setEncryptionSecret);
        UtilsSecret::setEncryptionSecret(prefixKeychain(), passphrase, databaseLocation(), config().globalSecrets);
    });
}

void PelloraSQLite::clearEncryptionSecret() {
    requireEncryption();
    std::lock_guard placement(placementMutex_);
    allToFailed({UtilsSecretError::Case::clearEncryptionSecret}, [&] {
        closeAllConnections();
        settleBeforeSecretOperation(UtilsSecretError::Case::clearEncryptionSecret);
        UtilsSecret::clearEncryptionSecret(prefixKeychain());
    });
}

int PelloraSQLite::checkEncryptionSecret(const std::string& passphrase) {
    requireEncryption();
    std::lock_guard placement(placementMutex_);
    return allToFailed({UtilsSecretError::Case::checkEncryptionSecret}, [&] {
        closeAllConnections();
        settleBeforeSecretOperation(UtilsSecretError::Case::checkEncryptionSecret);
        return UtilsSecret::checkEncryptionSecret(prefixKeychain(), passphrase);
    });
}

void PelloraSQLite::changeEncryptionSecret(const CallPtr& call, const std::string& passphrase,
                                           const std::string& oldPassphrase) {
    requireEncryption();
    // From here on the call is answered here, exactly once.
    const bool settled = changeStep(call, {{UtilsSecretError::Case::changeEncryptionSecret, changePrefix}}, [&] {
        std::lock_guard placement(placementMutex_);
        closeAllConnections();
        settleBeforeSecretOperation(UtilsSecretError::Case::changeEncryptionSecret);
    });
    if (!settled) return;
    const std::string prefix = prefixKeychain();
    const std::string location = databaseLocation();
    const GlobalSQLite globalData = config().globalSecrets;
    std::weak_ptr<PelloraSQLite> weak = weak_from_this();
    authorizeSecretChange(
        [weak, call, prefix, passphrase, oldPassphrase, location, globalData] {
            auto self = weak.lock();
            std::unique_lock<std::mutex> placement;
            if (self) {
                // Connections opened while the user was asked are closed too: no file is re-keyed under one.
                placement = std::unique_lock(self->placementMutex_);
                if (!changeStep(call, {}, [&] { self->closeAllConnections(); })) return;
            }
            runSecretChange(call, prefix, passphrase, oldPassphrase, location, globalData);
        },
        [call](const std::string& message) { ReturnHandler().rReject(call, std::string(changePrefix) + message); });
}
