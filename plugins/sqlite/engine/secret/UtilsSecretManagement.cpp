/*
 * Sets, changes, clears and checks the database passphrase. Setting and changing first finish any
 * unfinished change and list the folder's .db files. They then probe each file against no key, the
 * given passphrase and the global passphrase, and refuse the whole operation if any file is in an
 * unexpected state. The files to re-key go to SecretChange::run together with an intent holding
 * the from and to passphrases. Passphrases are compared after NFC normalisation, through SHA-256
 * digests and a constant-time compare.
 */
#include "plugins/sqlite/engine/secret/UtilsSecretManagement.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/ReservedNames.h"
#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/secret/KeychainWrapper.h"
#include "plugins/sqlite/engine/secret/SecretChange.h"
#include "plugins/sqlite/engine/files/UtilsFile.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <array>
#include <climits>
#include <filesystem>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Case = UtilsSecretError::Case;

[[noreturn]] void fail(Case errorCase, std::string message) { throw UtilsSecretError(errorCase, std::move(message)); }

// NFC form of valid UTF-8 text; nullopt for anything else.
std::optional<std::string> canonicalForm(const std::string& text) {
    // ICU takes int32_t lengths, so longer texts are rejected before the casts below.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // This preflight call with no buffer only measures the UTF-16 length. U_BUFFER_OVERFLOW_ERROR
    // is expected for non-empty input, while a real failure such as ill-formed UTF-8 gives
    // nullopt.
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    // The extra unit leaves room for the terminator that the second conversion writes.
    std::vector<UChar> units(static_cast<std::size_t>(length) + 1);
    status = U_ZERO_ERROR;
    u_strFromUTF8(units.data(), length + 1, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr) return std::nullopt;
    // The string is built from units and length, so it does not rely on the terminator.
    const icu::UnicodeString normal = nfc->normalize(icu::UnicodeString(units.data(), length), status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    normal.toUTF8String(out);
    return out;
}

using Digest = std::array<unsigned char, 32>;

Digest sha256(const std::string& text) {
    Digest digest{};
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr);
    return digest;
}

enum class FileState { unencrypted, onSecret, onGlobalSecret, unknown, closeFailed };

using UtilsSQLCipher::ProbeOutcome;

// As the engine's state probe, but with the secret given rather than read
// from the keychain: setting probes with the passphrase not yet stored.
FileState probeFile(const std::string& path, const std::string& secret, const GlobalSQLite& globalData) {
    // Trials run in order and stop at the first open. For example, with secret "s" and global
    // secret "g", a file keyed with "g" is tried with "", then "s", then "g", and reports
    // onGlobalSecret. If the secret equals the global one, onSecret wins.
    std::vector<std::pair<std::string, FileState>> trials = {{"", FileState::unencrypted},
                                                             {secret, FileState::onSecret}};
    if (globalData.hasSecret()) trials.emplace_back(globalData.secret, FileState::onGlobalSecret);
    for (const auto& [passphrase, state] : trials) {
        switch (UtilsSQLCipher::probeOpen(path, passphrase)) {
        case ProbeOutcome::opened: return state;
        case ProbeOutcome::closeFailed: return FileState::closeFailed;
        case ProbeOutcome::openFailed: break;
        }
    }
    return FileState::unknown;
}

struct DatabaseFile {
    std::string name;
    std::string path;
};

// The "*.db" files of the location's folder. A file path that cannot be
// formed fails with filePathMessage when one is given, else passes unchanged.
std::vector<DatabaseFile> databaseFiles(const std::string& location, Case errorCase,
                                        const std::optional<std::string>& filePathMessage) {
    const fs::path folder = UtilsFile::getFolderURL(location);
    std::error_code error;
    // The returned status decides, not error; anything that is not a directory refuses with "No
    // Database folder".
    if (!FileSystem::current()->status(folder, error).isDirectory()) fail(errorCase, "No Database folder");
    std::vector<DatabaseFile> files;
    for (std::string& name : UtilsFile::getFileList(folder.string(), std::string(".db"))) {
        // A backup is no database of the app: it goes back over its database, whole, or not at all.
        if (ReservedNames::isUpgradeBackup(name)) continue;
        std::string path;
        try {
            path = UtilsFile::getFilePath(location, name);
        } catch (const UtilsFileError& failure) {
            // Only getFilePathFailed is translated, and only when a message is given.
            // changeEncryptionSecret passes none, so its path failures reach its caller as
            // UtilsFileError.
            if (!filePathMessage || !failure.is(UtilsFileError::Case::getFilePathFailed)) throw;
            fail(errorCase, *filePathMessage);
        }
        files.push_back({std::move(name), std::move(path)});
    }
    return files;
}

// Probes every file and returns those to re-key; the first file in a state
// the operation cannot handle refuses the whole operation.
std::vector<DatabaseFile> filesToRekey(const std::vector<DatabaseFile>& files, const std::string& secret,
                                       const GlobalSQLite& globalData, FileState rekeyState, FileState keptState,
                                       Case errorCase) {
    std::vector<DatabaseFile> planned;
    for (const DatabaseFile& file : files) {
        const FileState state = probeFile(file.path, secret, globalData);
        // A file on rekeyState is planned, and unencrypted files or files on keptState are left
        // alone. closeFailed and every other state refuse before anything is re-keyed, because run
        // starts only after the whole loop.
        if (state == rekeyState) {
            planned.push_back(file);
        } else if (state == FileState::closeFailed) {
            fail(errorCase, "Closing " + file.name + " failed");
        } else if (state != keptState && state != FileState::unencrypted) {
            fail(errorCase, "State for: " + file.name + " not correct");
        }
    }
    return planned;
}

std::vector<std::string> namesOf(const std::vector<DatabaseFile>& files) {
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const DatabaseFile& file : files) names.push_back(file.name);
    return names;
}

}  // namespace

namespace UtilsSecret {

// If either text is not valid UTF-8, the raw texts are hashed instead, so canonical equivalence
// applies only when both normalise; for example, precomposed "é" and "e" plus a combining acute
// compare equal. Fixed-size digests let CRYPTO_memcmp compare without a length-dependent early
// exit.
bool passphrasesEqual(const std::string& first, const std::string& second) {
    const std::optional<std::string> canonicalFirst = canonicalForm(first);
    const std::optional<std::string> canonicalSecond = canonicalForm(second);
    const Digest a = sha256(canonicalFirst && canonicalSecond ? *canonicalFirst : first);
    const Digest b = sha256(canonicalFirst && canonicalSecond ? *canonicalSecond : second);
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void setEncryptionSecret(const std::string& keychainPrefix, const std::string& passphrase,
                         const std::string& databaseLocation, const GlobalSQLite& globalData) {
    constexpr Case errorCase = Case::setEncryptionSecret;
    if (keychainPrefix.empty()) fail(errorCase, "keychain prefix must not be empty");
    if (passphrase.empty()) fail(errorCase, "passphrase must not be empty");
    const std::string account = accountForPrefix(keychainPrefix);
    // Finishing first means the stored check below sees the settled result of an interrupted
    // change; for example, a first secret that reached its commit point now counts as stored and
    // is refused.
    SecretChange::finishUnfinished(account, databaseLocation, errorCase);
    if (!storedPassphraseOrFail(account, errorCase).empty()) fail(errorCase, "passphrase already stored in keychain");

    const auto files = databaseFiles(databaseLocation, errorCase, std::string("Failed when getting a file path"));
    const auto planned =
        filesToRekey(files, passphrase, globalData, FileState::onGlobalSecret, FileState::onSecret, errorCase);
    // from is the global secret, which is empty when none is configured. No file can then probe as
    // onGlobalSecret, planned is empty, and run only stores the passphrase.
    const SecretChangeIntent intent{SecretChangeIntent::Kind::firstSecret, globalData.secret, passphrase,
                                    namesOf(planned)};
    // changePassword is listed so that a failed re-key from run is raised with this operation's
    // case.
    rethrowAs<UtilsSecretError>(errorCase, {UtilsSQLCipherError::Case::changePassword},
                                [&] { SecretChange::run(account, databaseLocation, intent, errorCase); });
}

void changeEncryptionSecret(const std::string& keychainPrefix, const std::string& passphrase,
                            const std::string& oldPassphrase, const std::string& databaseLocation,
                            const GlobalSQLite& globalData) {
    constexpr Case errorCase = Case::changeEncryptionSecret;
    if (keychainPrefix.empty()) fail(errorCase, "Keychain prefix must not be empty");
    if (passphrase.empty() || oldPassphrase.empty()) {
        fail(errorCase, "Passphrase and/or oldpassphrase must not be empty");
    }
    const std::string account = accountForPrefix(keychainPrefix);
    SecretChange::finishUnfinished(account, databaseLocation, errorCase);
    bool stored = false;
    try {
        // hasStoredPassphrase may copy the legacy passphrase, so its setPassphrase failure takes
        // this case, and a keychain read failure becomes "keychain could not be read".
        stored =
            rethrowAs<UtilsSecretError>(errorCase, {Case::setPassphrase}, [&] { return hasStoredPassphrase(account); });
    } catch (const KeychainWrapperError&) {
        fail(errorCase, unreadableKeychain);
    }
    if (!stored) fail(errorCase, "Encryption secret has not been set");
    // Files are keyed with the stored bytes, which may differ from the given
    // old passphrase by canonical equivalence only.
    const std::string storedPassphrase = storedPassphraseOrFail(account, errorCase);
    // After this check, storedPassphrase (not oldPassphrase) is used both as the probe key and as
    // the intent's from.
    if (!passphrasesEqual(storedPassphrase, oldPassphrase)) fail(errorCase, "Given oldpassphrase is wrong");

    const auto files = databaseFiles(databaseLocation, errorCase, std::nullopt);
    const auto planned =
        filesToRekey(files, storedPassphrase, globalData, FileState::onSecret, FileState::unencrypted, errorCase);
    SecretChange::run(account, databaseLocation,
                      {SecretChangeIntent::Kind::change, storedPassphrase, passphrase, namesOf(planned)}, errorCase);
}

void clearEncryptionSecret(const std::string& keychainPrefix) {
    constexpr Case errorCase = Case::clearEncryptionSecret;
    if (keychainPrefix.empty()) fail(errorCase, "keychain prefix must not be empty");
    const std::string account = accountForPrefix(keychainPrefix);
    // With nothing stored this returns without writing. No database file is re-keyed either way.
    if (storedPassphraseOrFail(account, errorCase).empty()) return;
    // Storing "" removes the keychain item.
    storeOrFail(account, "", errorCase);
}

int checkEncryptionSecret(const std::string& keychainPrefix, const std::string& passphrase) {
    constexpr Case errorCase = Case::checkEncryptionSecret;
    if (keychainPrefix.empty()) fail(errorCase, "keychain prefix must not be empty");
    if (passphrase.empty()) fail(errorCase, "passphrase must not be empty");
    std::string stored;
    // Any keychain failure leaves stored empty, so it is reported below as no passphrase stored.
    try {
        stored = getStoredPassphrase(accountForPrefix(keychainPrefix));
    } catch (const KeychainWrapperError&) {
        // Nothing readable is stored: the check cannot succeed.
    }
    if (stored.empty()) fail(errorCase, "no passphrase stored in keychain");
    // Returns 1 for a match and 0 otherwise; canonically equivalent texts match.
    return passphrasesEqual(stored, passphrase) ? 1 : 0;
}

}  // namespace UtilsSecret
