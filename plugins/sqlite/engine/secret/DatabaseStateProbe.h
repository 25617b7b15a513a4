#pragma once
// Which passphrase, if any, opens a database file: the probes that need the
// keychain's stored passphrase and the plugin's default ones, over the probe
// opens of the SQLCipher layer (whose namespace they share). Stateless.

#include "plugins/sqlite/engine/secret/GlobalSQLite.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"

#include <string>
#include <string_view>

// Encryption state of a database file; the text form is the value's name.
enum class DatabaseState {
    DOESNOTEXIST = 0,
    UNENCRYPTED = 1,
    ENCRYPTEDSECRET = 2,
    ENCRYPTEDGLOBALSECRET = 3,
    UNKNOWN = 4,
    ERROR = 5,
};

std::string_view databaseStateName(DatabaseState state);

namespace UtilsSQLCipher {

// Probe with the keychain's passphrase of the account (none stored: no key).
// A keychain failure other than "not found" is raised as it is.
void openDBStoredPassword(const std::string& path, const std::string& account);

// Never creates or modifies a file and never raises. With no global
// passphrase configured the third probe is skipped.
DatabaseState probeDatabaseState(const std::string& databaseLocation, const std::string& fileName,
                                 const std::string& account, const GlobalSQLite& globalData);

}  // namespace UtilsSQLCipher
