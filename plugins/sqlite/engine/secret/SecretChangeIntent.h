#pragma once
// The record of a passphrase change of database files that has begun and not
// yet ended: kept in the keychain, beside the passphrase it changes, from
// before the first file is touched until the new passphrase is stored. It
// holds both passphrases, so it is as secret as they are: it lives only in
// the keychain item and is never written to a log or a message.
//
// Item: generic password, service "unlockSecretChange", the passphrase's
// account; data a JSON object {"kind": "first" | "change", "from", "to",
// "files": [names in the database folder]}.

#include <optional>
#include <string>
#include <vector>

struct SecretChangeIntent {
    enum class Kind {
        firstSecret,  // setting a first secret: nothing stored before, files on the global passphrase
        change,       // changing the stored passphrase
    };

    Kind kind = Kind::change;
    // The passphrase of the files before the change, and after it.
    std::string from;
    std::string to;
    // The files to re-key, by name in the database folder.
    std::vector<std::string> files;
};

namespace SecretChangeIntentStore {

inline constexpr const char* keychainService = "unlockSecretChange";

// The account's unfinished change, nullopt when none. A keychain failure is
// raised (KeychainWrapperError); a record that cannot be decoded is raised as
// unableToConvertToString.
std::optional<SecretChangeIntent> load(const std::string& account);
// KeychainWrapperError on failure (badData for a passphrase that is not UTF-8).
void save(const std::string& account, const SecretChangeIntent& intent);
// Nothing stored is no failure.
void remove(const std::string& account);

}  // namespace SecretChangeIntentStore
