/*
 * Converts a database file between plain and passphrase-keyed form. It opens the source, attaches
 * a staged target, runs sqlcipher_export into it and copies the user version, then reopens the
 * staged file to check it before committing it over the original. Encryption and decryption share
 * one routine, convert, which differ only in which side gets the passphrase and in the error case.
 * Each step reports failure by throwing StepFailure with a short text; convert wraps that text in
 * a UtilsEncryptionError of its case, prints it and throws it. Only a missing file, an unreadable
 * user version, a failed attach or a failed export end in false instead.
 */
#include "plugins/sqlite/engine/sqlcipher/UtilsEncryption.h"

#include "platform/foundation/FileSystem.h"
#include "plugins/sqlite/engine/files/StagedDatabase.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteHandle.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsBinding.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

using Case = UtilsEncryptionError::Case;

enum class Direction { encrypt, decrypt };

// A step that failed, with the text the operation's message is built from.
struct StepFailure {
    std::string text;
};

// Only an open failure of case openOrCreateDatabase becomes the step text "open failed"; a
// UtilsSQLCipherError of any other case is rethrown as it is.
SqliteHandle openOrFail(const std::string& path, const std::string& passphrase, bool readOnly) {
    try {
        return UtilsSQLCipher::openOrCreateDatabase(path, passphrase, readOnly);
    } catch (const UtilsSQLCipherError& error) {
        if (!error.is(UtilsSQLCipherError::Case::openOrCreateDatabase)) throw;
        throw StepFailure{"open failed"};
    }
}

// As in openOrFail, only the close case becomes "close failed"; other cases are rethrown.
void closeOrFail(SqliteHandle& handle) {
    try {
        UtilsSQLCipher::close(handle);
    } catch (const UtilsSQLCipherError& error) {
        if (!error.is(UtilsSQLCipherError::Case::close)) throw;
        throw StepFailure{"close failed"};
    }
}

std::optional<std::int64_t> userVersion(sqlite3* db, const std::string& schema) {
    SqliteStatement statement;
    if (statement.prepare(db, "PRAGMA " + schema + ".user_version;") != SQLITE_OK) return std::nullopt;
    if (sqlite3_step(statement.get()) != SQLITE_ROW) return std::nullopt;
    return sqlite3_column_int64(statement.get(), 0);
}

// Attaches the target with its key (both bound, never spliced into the text).
bool attachTarget(sqlite3* source, const std::string& targetPath, const std::string& targetKey,
                  const std::string& schema) {
    SqliteStatement statement;
    // Parameter 1 takes the path and parameter 2 the key; with checked results, any bind the
    // engine refuses makes the attach fail before it is stepped.
    if (statement.prepare(source, "ATTACH DATABASE ? AS " + schema + " KEY ?;") != SQLITE_OK) return false;
    if (UtilsBinding::bindEach(statement.get(), {targetPath, targetKey}, UtilsBinding::BindResults::checked)) {
        return false;
    }
    return sqlite3_step(statement.get()) == SQLITE_DONE;
}

// Builds, prints and returns the failure text; for version 3 the inner message is "set version to
// 3 failed", which convert then wraps in a second error of the same case.
std::string setVersionFailure(Case errorCase, std::int64_t version) {
    std::string text =
        "Error: " + errorTextForm(UtilsEncryptionError(errorCase, "set version to " + std::to_string(version) + " failed"));
    printEngineLine(text);
    return text;
}

// Copies the source's content and user version into the attached target.
// False when the export itself failed; the target is detached either way.
bool exportInto(sqlite3* source, const std::string& targetPath, const std::string& targetKey, Case errorCase) {
    const std::string schema = errorCase == Case::encryptionFailed ? "encrypted" : "plaintext";
    // The version is read before the attach, so it comes from the source's own main schema.
    const std::optional<std::int64_t> version = userVersion(source, "main");
    if (!version || !attachTarget(source, targetPath, targetKey, schema)) {
        printEngineLine(UtilsSQLCipher::engineFailureText("Error: export failed rc: ", sqlite3_errcode(source), source));
        return false;
    }
    const std::string exportSql = "SELECT sqlcipher_export('" + schema + "');";
    const int exportResult = sqlite3_exec(source, exportSql.c_str(), nullptr, nullptr, nullptr);
    if (exportResult != SQLITE_OK) {
        printEngineLine(UtilsSQLCipher::engineFailureText("Error: export failed rc: ", exportResult, source));
    }
    const std::string versionSql = "PRAGMA " + schema + ".user_version = " + std::to_string(*version) + ";";
    const bool versionSet =
        exportResult == SQLITE_OK && sqlite3_exec(source, versionSql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // The detach is attempted even after a failed export or version write, so the target is not
    // left attached to the source connection.
    const std::string detachSql = "DETACH DATABASE " + schema + ";";
    const bool detached = sqlite3_exec(source, detachSql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // Order of outcomes: a failed export returns false, then a failed version write throws its
    // set-version text, and only then a failed detach throws "close failed".
    if (exportResult != SQLITE_OK) return false;
    if (!versionSet) throw StepFailure{setVersionFailure(errorCase, *version)};
    if (!detached) throw StepFailure{"close failed"};
    return true;
}

// The converted file must open with its new key and hold the source's version.
void verifyConverted(const std::string& path, const std::string& key, std::int64_t expectedVersion, Case errorCase) {
    SqliteHandle converted = openOrFail(path, key, true);
    // A version that cannot be read compares unequal to the expected one, so it fails the same way
    // as a wrong version.
    if (userVersion(converted.get(), "main") != expectedVersion) {
        throw StepFailure{setVersionFailure(errorCase, expectedVersion)};
    }
    closeOrFail(converted);
}

bool convert(Direction direction, const std::string& filePath, const std::string& passphrase) {
    const Case errorCase = direction == Direction::encrypt ? Case::encryptionFailed : Case::decryptionFailed;
    const std::string sourceKey = direction == Direction::encrypt ? std::string() : passphrase;
    const std::string targetKey = direction == Direction::encrypt ? passphrase : std::string();
    std::string failureText;
    try {
        std::error_code error;
        // A missing file gives false rather than an error; the error code filled in by exists is
        // not examined.
        if (filePath.empty() || !FileSystem::current()->exists(filePath, error)) return false;
        // Only encryption refuses an empty passphrase; decryption passes it on to the open.
        if (direction == Direction::encrypt && passphrase.empty()) throw StepFailure{"passphrase must not be empty"};

        // Declared first so that it is removed after the handles are closed.
        std::optional<StagedDatabase> converted;
        try {
            converted.emplace(StagedDatabase::empty(filePath));
        } catch (const std::system_error&) {
            throw StepFailure{"file path failed"};
        }
        // Opened read-write because an attached database takes the connection's open flags, so a
        // read-only source could not write the target.
        SqliteHandle source = openOrFail(filePath, sourceKey, false);
        const std::optional<std::int64_t> version = userVersion(source.get(), "main");
        // Returning false here leaves the staged file uncommitted and the original in place.
        if (!version || !exportInto(source.get(), converted->path(), targetKey, errorCase)) return false;
        // The source is closed before the staged file is reopened for the check and renamed over
        // it.
        closeOrFail(source);
        verifyConverted(converted->path(), targetKey, *version, errorCase);
        try {
            converted->commit();
        } catch (const std::system_error&) {
            throw StepFailure{"file rename failed"};
        }
        return true;
    } catch (const StepFailure& failure) {
        failureText = failure.text;
    } catch (const std::exception& other) {
        failureText = "Error: " + errorTextForm(other);
        printEngineLine(failureText);
    }
    std::string message = "Error: " + errorTextForm(UtilsEncryptionError(errorCase, failureText));
    printEngineLine(message);
    throw UtilsEncryptionError(errorCase, std::move(message));
}

}  // namespace

namespace UtilsEncryption {

bool encryptDatabase(const std::string& filePath, const std::string& passphrase) {
    return convert(Direction::encrypt, filePath, passphrase);
}

bool decryptDatabase(const std::string& filePath, const std::string& passphrase) {
    return convert(Direction::decrypt, filePath, passphrase);
}

}  // namespace UtilsEncryption
