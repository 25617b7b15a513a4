#pragma once
// In-place encryption and decryption of a database file with SQLCipher's
// export. Stateless.
//
// The content is exported into a staged file of its own in the database's
// folder (StagedDatabase: a hidden name unique to this conversion, so two
// databases of one folder never collide and folder listings of "*.db" never
// see it); only when the export, the user version and the closes have
// succeeded and the result opens with its new key is it renamed over the
// original (atomic, through the current FileSystem). On any failure the
// original stays at its path unchanged and the staged file is removed. The converted file keeps the source's user version, so
// upgrades still pending for it still run.

#include "plugins/sqlite/engine/EngineError.h"

#include <string>

enum class UtilsEncryptionErrorCase { encryptionFailed, decryptionFailed };

struct UtilsEncryptionErrorTraits {
    using Case = UtilsEncryptionErrorCase;
    static constexpr std::string_view typeName = "UtilsEncryptionError";
    static constexpr std::string_view caseNames[] = {"encryptionFailed", "decryptionFailed"};
};

using UtilsEncryptionError = EngineError<UtilsEncryptionErrorTraits>;

namespace UtilsEncryption {

// Turns the plain file at filePath into one encrypted with the passphrase.
// False when no file exists at the path or the export statement failed.
// Fails with encryptionFailed, message "Error: " + the text form of the case
// carrying what went wrong, e.g. Error: encryptionFailed(message: "open failed")
// for a file that is not plain; an empty passphrase is refused the same way.
bool encryptDatabase(const std::string& filePath, const std::string& passphrase);

// Turns the file at filePath, encrypted with the passphrase, into a plain one.
// Same results; fails with decryptionFailed.
bool decryptDatabase(const std::string& filePath, const std::string& passphrase);

}  // namespace UtilsEncryption
