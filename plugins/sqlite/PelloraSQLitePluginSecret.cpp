// The encryption secret methods of the plugin and its two configuration queries.
#include "plugins/sqlite/PelloraSQLitePlugin.h"

void PelloraSQLitePlugin::isSecretStored(const CallPtr& call) {
    withManager(call, "IsSecretStored: ",
                [&](PelloraSQLite& manager) { retHandler.rResult(call, manager.isSecretStored()); });
}

// The passphrase is checked before withManager is reached, so a missing one is rejected with this
// method's own message.
void PelloraSQLitePlugin::setEncryptionSecret(const CallPtr& call) {
    auto passphrase = requiredText(call, "passphrase");
    if (!passphrase) return retHandler.rReject(call, "SetEncryptionSecret: Must provide a passphrase");
    withManager(call, "SetEncryptionSecret: ", [&](PelloraSQLite& manager) {
        manager.setEncryptionSecret(*passphrase);
        retHandler.rVoid(call);
    });
}

void PelloraSQLitePlugin::changeEncryptionSecret(const CallPtr& call) {
    auto passphrase = requiredText(call, "passphrase");
    if (!passphrase) return retHandler.rReject(call, "ChangeEncryptionSecret: Must provide a passphrase");
    // The old passphrase is checked only after the new one, so when both are missing the message
    // names the new passphrase.
    auto oldPassphrase = requiredText(call, "oldpassphrase");
    if (!oldPassphrase) return retHandler.rReject(call, "ChangeEncryptionSecret: Must provide the old passphrase");
    // Past its first checks the manager answers the call itself, possibly later.
    withManager(call, "ChangeEncryptionSecret: ", [&](PelloraSQLite& manager) {
        // No rVoid follows, because the call is handed on whole for the manager to answer.
        manager.changeEncryptionSecret(call, *passphrase, *oldPassphrase);
    });
}

void PelloraSQLitePlugin::clearEncryptionSecret(const CallPtr& call) {
    withManager(call, "ClearEncryptionSecret: ", [&](PelloraSQLite& manager) {
        manager.clearEncryptionSecret();
        retHandler.rVoid(call);
    });
}

void PelloraSQLitePlugin::checkEncryptionSecret(const CallPtr& call) {
    auto passphrase = requiredText(call, "passphrase");
    if (!passphrase) return retHandler.rReject(call, "CheckEncryptionSecret: Must provide a passphrase");
    withManager(call, "CheckEncryptionSecret: ", [&](PelloraSQLite& manager) {
        // Only a result of exactly 1 answers true; any other number the manager returns answers
        // false.
        retHandler.rResult(call, manager.checkEncryptionSecret(*passphrase) == 1);
    });
}

void PelloraSQLitePlugin::isInConfigEncryption(const CallPtr& call) {
    const auto settings = config();
    // Needs no manager: an absent configuration answers false, and only a value of 1 answers true.
    retHandler.rResult(call, settings && settings->iosIsEncryption == 1);
}

void PelloraSQLitePlugin::isInConfigBiometricAuth(const CallPtr& call) {
    const auto settings = config();
    // Reads the configuration the same way as isInConfigEncryption, with the same false default.
    retHandler.rResult(call, settings && settings->biometricAuth == 1);
}
