// Downloads of a database file or of a ZIP archive of databases over HTTP or
// HTTPS into the database folder.
#pragma once

#include "plugins/sqlite/engine/EngineError.h"
#include "plugins/sqlite/engine/files/FilePlacement.h"
#include "plugins/sqlite/engine/transfer/DownloadedDatabaseCheck.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

enum class UtilsDownloadErrorCase {
    downloadFromHTTPFailed,
    invalidArchive,
    fileNotFound,
    fileMoveFailed,
    fileExtractionFailed,
};

struct UtilsDownloadErrorTraits {
    using Case = UtilsDownloadErrorCase;
    static constexpr std::string_view typeName = "UtilsDownloadError";
    static constexpr std::string_view caseNames[] = {
        "downloadFromHTTPFailed", "invalidArchive", "fileNotFound", "fileMoveFailed", "fileExtractionFailed",
    };
};

using UtilsDownloadError = EngineError<UtilsDownloadErrorTraits>;

namespace UtilsDownloadFromHTTP {

// Receives nothing on success, otherwise the failure (always downloadFromHTTPFailed).
using Completion = std::function<void(const std::optional<UtilsDownloadError>& failure)>;

// Returns at once; the work runs on a thread of its own, which calls the
// completion exactly once. The URL's last path segment must end with ".db" or
// ".zip". A database lands as <name>SQLite.db; an archive's ".db" file entries
// land the same way under their last path component. A target is replaced only
// by a complete 2xx body (and, for archives, only once every entry's CRC-32
// matched), so a failed download leaves the existing database untouched.
// Before the gate is asked, every database of the download (the file, or each
// ".db" entry of an archive right after it and its companions are staged) is
// judged (DownloadedDatabaseCheck.h), the encrypted ones against what
// `passphrase` yields when the first of them is judged: one that is no
// database refuses the download, "<name> is not a database" (<name>: the
// URL's last path segment, or the entry's path in the archive), and nothing
// of it is placed or left behind; an unreadable keychain refuses it too. A
// ".db" download whose first bytes staged already decide a refusal
// (DownloadedDatabaseCheck::Judge::refusalOfStart; the passphrase read there
// when they are no plain header) stops there, with that refusal, so a body
// that would decode to far more never fills the disk.
// Every file of the download is placed through the gate at once ("overwrite"):
// when it refuses, none is placed and its message is the failure's. A
// database that would land under a name kept for upgrade backups
// ("backup-...", DatabaseFileNames::isKeptForBackups) refuses the download:
// the URL's before anything is fetched, an archive's before any is extracted.
// Every database of one download is placed as one replacement
// (DatabaseReplacement.h): after a stop, all of them are the old ones or all
// the new ones. An archive is read from a working file in the temporary
// folder, `.pellora.PelloraSQLite-download.zip.part-XXXXXX`, removed with the
// download.
void download(const std::string& databaseLocation, const std::string& url, Completion completion,
              PlacementGate gate = ungated,
              DownloadedDatabaseCheck::StoredPassphrase passphrase = DownloadedDatabaseCheck::noPassphrase);

// The name of which the working archive is a temporary (TemporaryFiles.h).
inline constexpr std::string_view workingArchiveName = "PelloraSQLite-download.zip";

// Removes the working archives a stopped download left in the temporary
// folder, then syncs it; the number removed. Run at load, before any download.
std::size_t removeWorkingArchives(const std::filesystem::path& temporaryFolder);

}  // namespace UtilsDownloadFromHTTP
