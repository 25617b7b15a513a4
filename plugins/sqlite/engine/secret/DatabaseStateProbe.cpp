/*
 * Classifies a database file by trying passphrases in a fixed order (no key, the account's stored
 * passphrase, then the global one) and stopping at the first that opens. runProbe turns each probe
 * open into an outcome. A failed open falls through to the next trial, while a failed close ends
 * the classification as ERROR. Exceptions from forming the path, from a probe or from the keychain
 * end as UNKNOWN and do not escape.
 */
#include "plugins/sqlite/engine/secret/DatabaseStateProbe.h"

#include "platform/foundation/FileSystem.h"
#include "plugins/sqlite/engine/files/UtilsFile.h"
#include "plugins/sqlite/engine/secret/UtilsSecret.h"

#include <functional>
#include <system_error>

namespace {

using Case = UtilsSQLCipherError::Case;
using UtilsSQLCipher::ProbeOutcome;

// An SQLCipher error whose message equals probeCloseFailed means the file opened but its
// connection would not close; any other SQLCipher error counts as a plain failed open.
ProbeOutcome runProbe(const std::function<void()>& probe) {
    try {
        probe();
        return ProbeOutcome::opened;
    } catch (const UtilsSQLCipherError& error) {
        return error.message() == UtilsSQLCipher::probeCloseFailed ? ProbeOutcome::closeFailed
                                                                    : ProbeOutcome::openFailed;
    } catch (const std::exception&) {
        // The keychain could not be read: this probe tells nothing.
        return ProbeOutcome::openFailed;
    }
}

}  // namespace

std::string_view databaseStateName(DatabaseState state) {
    switch (state) {
    case DatabaseState::DOESNOTEXIST: return "DOESNOTEXIST";
    case DatabaseState::UNENCRYPTED: return "UNENCRYPTED";
    case DatabaseState::ENCRYPTEDSECRET: return "ENCRYPTEDSECRET";
    case DatabaseState::ENCRYPTEDGLOBALSECRET: return "ENCRYPTEDGLOBALSECRET";
    case DatabaseState::UNKNOWN: return "UNKNOWN";
    case DatabaseState::ERROR: return "ERROR";
    }
    // Reached only for a value outside the named cases, such as one cast from an int.
    return "UNKNOWN";
}

namespace UtilsSQLCipher {

void openDBStoredPassword(const std::string& path, const std::string& account) {
    const std::string passphrase = UtilsSecret::getStoredPassphrase(account);
    probeOpenWithPassphrase(path, passphrase, Case::openDBStoredPassword);
}

DatabaseState probeDatabaseState(const std::string& databaseLocation, const std::string& fileName,
                                 const std::string& account, const GlobalSQLite& globalData) {
    try {
        std::string path;
        try {
            path = UtilsFile::getFilePath(databaseLocation, fileName);
        } catch (const UtilsFileError&) {
            return DatabaseState::UNKNOWN;
        }
        // error is never read: only the result of exists decides DOESNOTEXIST.
        std::error_code error;
        if (!FileSystem::current()->exists(path, error)) return DatabaseState::DOESNOTEXIST;

        // The no-key probe runs first, so an unencrypted file reports UNENCRYPTED even when a
        // stored or global passphrase exists.
        switch (runProbe([&] { probeOpenWithPassphrase(path, "", Case::openDBNoPassword); })) {
        case ProbeOutcome::opened: return DatabaseState::UNENCRYPTED;
        case ProbeOutcome::closeFailed: return DatabaseState::ERROR;
        case ProbeOutcome::openFailed: break;
        }
        switch (runProbe([&] { openDBStoredPassword(path, account); })) {
        case ProbeOutcome::opened: return DatabaseState::ENCRYPTEDSECRET;
        case ProbeOutcome::closeFailed: return DatabaseState::ERROR;
        case ProbeOutcome::openFailed: break;
        }
        // Without a global secret the third trial would probe with an empty passphrase, which
        // repeats the first trial, so the file is UNKNOWN at once.
        if (!globalData.hasSecret()) return DatabaseState::UNKNOWN;
        switch (runProbe([&] { probeOpenWithPassphrase(path, globalData.secret, Case::openDBGlobalPassword); })) {
        case ProbeOutcome::opened: return DatabaseState::ENCRYPTEDGLOBALSECRET;
        case ProbeOutcome::closeFailed: return DatabaseState::ERROR;
        case ProbeOutcome::openFailed: break;
        }
        return DatabaseState::UNKNOWN;
    } catch (const std::exception&) {
        return DatabaseState::UNKNOWN;
    }
}

}  // namespace UtilsSQLCipher
