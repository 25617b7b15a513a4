#include "plugins/sqlite/engine/secret/SecretChange.h"

#include "platform/foundation/FileSystem.h"
#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/files/UtilsFile.h"
#include "plugins/sqlite/engine/secret/KeychainWrapper.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"

namespace {

using Case = UtilsSecretError::Case;
using UtilsSQLCipher::ProbeOutcome;

[[noreturn]] void fail(Case errorCase, std::string message) { throw UtilsSecretError(errorCase, std::move(message)); }

std::string pathOrFail(const std::string& location, const std::string& name, Case errorCase) {
    try {
        return UtilsFile::getFilePath(location, name);
    } catch (const UtilsFileError&) {
        fail(errorCase, "Failed when getting a file path");
    }
}

bool opensWith(const std::string& path, const std::string& passphrase) {
    return UtilsSQLCipher::probeOpen(path, passphrase) == ProbeOutcome::opened;
}

// Brings one listed file onto `target`: it is there already, or still on
// `other` (re-keyed now), or gone.
void settleFile(const std::string& location, const std::string& name, const std::string& target,
                const std::string& other, Case errorCase) {
    const std::string path = pathOrFail(location, name, errorCase);
    std::error_code error;
    if (!FileSystem::current()->exists(path, error)) return;
    if (opensWith(path, target)) return;
    if (!opensWith(path, other)) fail(errorCase, "State for: " + name + " not correct");
    rethrowAs<UtilsSecretError>(errorCase, {UtilsSQLCipherError::Case::changePassword},
                                [&] { SecretChange::rekeyProved(path, other, target); });
}

}  // namespace

namespace SecretChange {

void rekeyProved(const std::string& path, const std::string& from, const std::string& to) {
    UtilsSQLCipher::changePassword(path, from, to);
    // The engine's re-key can report success without having re-keyed (a file
    // locked by another connection): only an open with the new key proves it.
    if (!opensWith(path, to)) {
        throw UtilsSQLCipherError(UtilsSQLCipherError::Case::changePassword, "change password");
    }
}

void run(const std::string& account, const std::string& location, const SecretChangeIntent& intent,
         Case errorCase) {
    // With no file to re-key, storing the passphrase is the whole change.
    if (intent.files.empty()) return UtilsSecret::storeOrFail(account, intent.to, errorCase);
    try {
        SecretChangeIntentStore::save(account, intent);
    } catch (const KeychainWrapperError&) {
        fail(errorCase, UtilsSecret::unwritableKeychain);
    }
    try {
        for (const std::string& name : intent.files) {
            rekeyProved(pathOrFail(location, name, errorCase), intent.from, intent.to);
        }
        UtilsSecret::storeOrFail(account, intent.to, errorCase);
    } catch (const std::exception&) {
        try {
            finishUnfinished(account, location, errorCase);
        } catch (const std::exception&) {
            // The intent stays: the plugin's next start or secret operation finishes the change.
        }
        throw;
    }
    try {
        SecretChangeIntentStore::remove(account);
    } catch (const KeychainWrapperError&) {
        // The change is made; the intent left behind is finished, with nothing to do, later.
    }
}

void finishUnfinished(const std::string& account, const std::string& location, Case errorCase) {
    const auto removeIntent = [&] {
        try {
            SecretChangeIntentStore::remove(account);
        } catch (const KeychainWrapperError&) {
            fail(errorCase, UtilsSecret::unwritableKeychain);
        }
    };
    std::optional<SecretChangeIntent> intent;
    try {
        intent = SecretChangeIntentStore::load(account);
    } catch (const KeychainWrapperError& error) {
        if (error.type() != KeychainErrorType::unableToConvertToString) fail(errorCase, UtilsSecret::unreadableKeychain);
        printEngineLine("Error: an unreadable record of a secret change was dropped");
        return removeIntent();
    }
    if (!intent) return;
    const std::string stored = UtilsSecret::storedPassphraseOrFail(account, errorCase);
    // The new passphrase is stored only once every file is on it.
    const bool committed = stored == intent->to;
    const std::string& target = committed ? intent->to : intent->from;
    const std::string& other = committed ? intent->from : intent->to;
    for (const std::string& name : intent->files) settleFile(location, name, target, other, errorCase);
    if (!committed && intent->kind == SecretChangeIntent::Kind::change && stored != intent->from) {
        UtilsSecret::storeOrFail(account, intent->from, errorCase);
    }
    removeIntent();
}

}  // namespace SecretChange
