#pragma once
// The four secret operations that the connection manager offers: set a first
// secret, change it, clear it, check it. Setting and changing also re-key
// the database files ("*.db") of the database folder. The caller closes
// every connection to those files first.
//
// Setting and changing never strand a file on a passphrase that the keychain
// does not hold, not even across a crash: every file is probed before any is
// touched, and the whole operation is refused when one is in a state it
// cannot handle; the re-keying is a SecretChange (SecretChange.h): an intent
// in the keychain first, each re-key proved, the new passphrase stored last,
// and a failure or crash before that undone. Both first finish a change that
// an earlier run left unfinished. Backups ("backup-...") are not re-keyed:
// they are no databases of the app.
//
// Passphrases are compared after Unicode canonical normalisation (NFC), in
// time that does not depend on where they differ. A keychain that cannot be
// read never counts as "nothing stored" where that would overwrite or report
// success wrongly: those operations fail with "keychain could not be read".

#include "plugins/sqlite/engine/secret/GlobalSQLite.h"
#include "plugins/sqlite/engine/secret/UtilsSecret.h"

#include <string>

namespace UtilsSecret {

// Stores a first passphrase for the prefix's account and re-keys the files on
// the global default passphrase to it. Case setEncryptionSecret; failures of
// the folder look-up and listing pass unchanged.
void setEncryptionSecret(const std::string& keychainPrefix, const std::string& passphrase,
                         const std::string& databaseLocation, const GlobalSQLite& globalData);

// Replaces the stored passphrase, which must equal oldPassphrase, re-keying
// the files on it. Case changeEncryptionSecret; failures of the folder
// look-up, listing, file paths and of a re-key (UtilsSQLCipherError case
// changePassword) pass unchanged.
void changeEncryptionSecret(const std::string& keychainPrefix, const std::string& passphrase,
                            const std::string& oldPassphrase, const std::string& databaseLocation,
                            const GlobalSQLite& globalData);

// Removes the account's passphrase; nothing stored is success. No file is
// re-keyed. Case clearEncryptionSecret.
void clearEncryptionSecret(const std::string& keychainPrefix);

// 1 when the stored passphrase equals the given one, 0 otherwise.
// Case checkEncryptionSecret ("no passphrase stored in keychain" when none).
int checkEncryptionSecret(const std::string& keychainPrefix, const std::string& passphrase);

// Equality of two passphrases under canonical equivalence, compared in
// constant time. Texts that are not valid UTF-8 compare by their bytes.
bool passphrasesEqual(const std::string& first, const std::string& second);

}  // namespace UtilsSecret
