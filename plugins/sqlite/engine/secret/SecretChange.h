#pragma once
// A passphrase change of database files that is all-or-nothing across a
// crash:
//   1. the intent (SecretChangeIntent.h) is stored in the keychain before the
//      first file is touched;
//   2. each file is re-keyed (a staged copy put in place by one rename) and
//      proven to open with the new passphrase;
//   3. the new passphrase is stored: the commit point;
//   4. the intent is removed.
// An unfinished change (a crash, or a failure whose undoing failed too) is
// finished by probing each listed file with both passphrases: completed when
// the keychain holds the new passphrase, rolled back otherwise. Either way
// every file ends on the passphrase the keychain holds (after a first secret
// rolled back: the global passphrase, with nothing stored).
//
// The caller closes every connection to the files first.

#include <string>

#include "plugins/sqlite/engine/secret/SecretChangeIntent.h"
#include "plugins/sqlite/engine/secret/UtilsSecret.h"

namespace SecretChange {

// Re-keys the file at `path` and proves that it opens with the new
// passphrase; UtilsSQLCipherError changePassword on failure, the file then
// on the old passphrase.
void rekeyProved(const std::string& path, const std::string& from, const std::string& to);

// Runs the change of intent.files, named in the location's folder. Failures:
// the intent cannot be stored (errorCase "keychain could not be written",
// nothing touched); a re-key (UtilsSQLCipherError changePassword, unchanged);
// storing the new passphrase (errorCase with the message of setPassphrase).
// Before it raises, the files done are re-keyed back and the intent removed;
// when that fails too, the intent stays for finishUnfinished.
void run(const std::string& account, const std::string& location, const SecretChangeIntent& intent,
         UtilsSecretError::Case errorCase);

// Finishes the account's unfinished change, when there is one. Fails with
// errorCase: "keychain could not be read", "keychain could not be written",
// "State for: <name> not correct" (a listed file that opens with neither
// passphrase), "Failed when getting a file path", or a failed re-key's
// message; the intent then stays for a later attempt. An intent that cannot
// be decoded tells nothing to finish and is removed.
void finishUnfinished(const std::string& account, const std::string& location, UtilsSecretError::Case errorCase);

}  // namespace SecretChange
