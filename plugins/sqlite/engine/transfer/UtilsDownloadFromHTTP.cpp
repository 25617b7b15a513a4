/*
 * Runs a download of a .db file or of a .zip of databases on a detached thread and reports one
 * outcome to a completion. performDownload checks the URL and the backup-name rule, resolves and
 * creates the database folder, then takes one of two paths. A database is streamed into a staged
 * new file of a DatabaseReplacement, judged by its first bytes and then whole. An archive is
 * streamed into a working file in the temporary folder, and its ".db" entries are extracted into a
 * replacement and judged one by one. Both paths end in place, which offers all targets to the gate
 * together and runs carryOut only inside it.
 */
#include "plugins/sqlite/engine/transfer/UtilsDownloadFromHTTP.h"

#include "platform/foundation/AppContainer.h"
#include "plugins/sqlite/engine/files/ArchiveExtraction.h"
#include "platform/foundation/AtomicFileWriter.h"
#include "platform/net/TransferThreads.h"
#include "plugins/sqlite/engine/files/DatabaseFileNames.h"
#include "plugins/sqlite/engine/files/DatabaseReplacement.h"
#include "plugins/sqlite/engine/transfer/DownloadedDatabaseCheck.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/ReservedNames.h"
#include "plugins/sqlite/engine/transfer/HttpTransfer.h"
#include "plugins/sqlite/engine/files/UtilsFile.h"
#include "plugins/sqlite/engine/files/ZipArchiveReader.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Case = UtilsDownloadError::Case;
using Outcome = std::optional<UtilsDownloadError>;

const std::string notDbOrZip = "download: Not a .zip or .db url";
const std::string notHttp = "download: Not an http or https url";
const std::string downloadFailed = "Failed to download file: ";
const std::string moveFailed = "Failed to move file: ";

// Every failure of a download carries this one case, which is what the completion's contract
// promises.
UtilsDownloadError failure(const std::string& message) { return UtilsDownloadError(Case::downloadFromHTTPFailed, message); }

// Used for refusals found before anything is fetched, which are printed with the same text they
// return.
UtilsDownloadError printedFailure(const std::string& message) {
    printEngineLine(message);
    return failure(message);
}

enum class Kind { database, archive };

struct Request {
    std::string fileName;
    Kind kind = Kind::database;
};

// Nothing when the URL is not one of a ".db" or ".zip" file.
std::optional<Request> requestOf(const std::optional<HttpTransfer::ParsedUrl>& parsed) {
    // A decoded "/" or NUL cannot be part of a file name, so such a URL is treated as not naming a
    // .db or .zip file.
    if (!parsed || parsed->segmentHasSeparator) return std::nullopt;
    const std::string& name = parsed->lastPathSegment;
    const auto dot = name.rfind('.');
    // dot == 0 refuses a bare ".db" or ".zip" with no base name; "a.tar.zip" gives "zip", and
    // "X.DB" is refused because the comparison is case-sensitive.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    const std::string extension = name.substr(dot + 1);
    if (extension != "db" && extension != "zip") return std::nullopt;
    return Request{name, extension == "db" ? Kind::database : Kind::archive};
}

// The refusal that a staged body's first bytes already earn, if they decide one.
using StartCheck = std::function<std::optional<std::string>(std::string_view start)>;

// Streams the body into the writer; the failure to report, if any. With a
// check, the transfer stops as soon as the first bytes staged decide a
// refusal, which is then the failure.
Outcome transfer(const std::string& url, AtomicFileWriter& writer, const StartCheck& checkStart = {}) {
    std::string start;  // the first bytes, until they are judged
    // Without a check the body counts as already judged, and every piece is only written.
    bool judged = !checkStart;
    std::optional<std::string> refusal;
    const auto problem = HttpTransfer::fetch(url, [&](std::string_view bytes) {
        // Written before judging, so the staged file always holds every byte received.
        writer.write(bytes);
        if (judged) return true;
        const std::size_t wanted = DownloadedDatabaseCheck::Judge::startSize;
        // substr never takes more than the missing count: with a start size of 100 and pieces of
        // 60 and 60 bytes, the first piece leaves start at 60 and unjudged, the second adds 40 and
        // triggers the check. A body shorter than the start size is never judged here.
        start.append(bytes.substr(0, wanted - start.size()));
        if (start.size() < wanted) return true;
        judged = true;
        refusal = checkStart(start);
        return !refusal;
    });
    // Tested before problem because a refusing sink ends the transfer and fetch then reports only
    // stoppedBySink; the refusal is the real reason.
    if (refusal) return failure(*refusal);
    if (!problem) {
        try {
            // A throw from closing is printed with its cause but answered with the bare download
            // failure.
            writer.close();
            return std::nullopt;
        } catch (const std::exception& error) {
            printEngineLine(std::string("Moving file ") + error.what());
            return failure(downloadFailed);
        }
    }
    printEngineLine("Location file " + *problem);
    // The cause goes into the answer too: a bare "Failed to download file: " tells the app nothing.
    return failure(downloadFailed + *problem);
}

// Puts every staged database, with its companions, in place, or none when the gate refuses.
Outcome place(DatabaseReplacement& replacement, const std::vector<fs::path>& targets, const PlacementGate& gate) {
    std::vector<FileChange> changes;
    // Every target is listed as an "overwrite" so the gate sees the whole download at once;
    // carryOut runs only if the gate calls it, and a FilePlacementError's message becomes the
    // failure.
    for (const auto& target : targets) changes.push_back({target, "overwrite"});
    try {
        gate(changes, [&] { replacement.carryOut(); });
        return std::nullopt;
    } catch (const FilePlacementError& refused) {
        return failure(refused.message());
    } catch (const std::exception& error) {
        return failure(moveFailed + error.what());
    }
}

// Whether a "-journal" or "-wal" came with a staged database.
bool comesWithLog(const std::vector<std::string_view>& companionSuffixes) {
    return std::any_of(companionSuffixes.begin(), companionSuffixes.end(),
                       [](std::string_view suffix) { return suffix == "-journal" || suffix == "-wal"; });
}

Outcome downloadDatabase(const std::string& url, const Request& request, const fs::path& folder,
                         const PlacementGate& gate, DownloadedDatabaseCheck::Judge& judge) {
    const fs::path target = folder / DatabaseFileNames::withSQLiteSuffix(request.fileName);
    DatabaseReplacement replacement(folder);
    // A pointer because the file is obtained inside the try but used after it.
    AtomicFileWriter* file = nullptr;
    try {
        file = &replacement.newFile(target);
    } catch (const std::exception& error) {
        printEngineLine(std::string("Moving file ") + error.what());
        return failure(downloadFailed);
    }
    // Bound to the URL's segment so a refusal names it as the header describes.
    const auto checkStart = [&](std::string_view start) { return judge.refusalOfStart(start, request.fileName); };
    if (auto problem = transfer(url, *file, checkStart)) return problem;
    // The whole staged file is judged once the body is complete, which also covers bodies shorter
    // than the start size; a single file never comes with a log, hence false.
    if (auto refused = judge.refusal(file->temporaryPath(), false, request.fileName)) return failure(*refused);
    return place(replacement, {target}, gate);
}

// The ".db" file entries with their companions, extracted as the
// replacement's new files and checked, each judged a database (the first
// that is none refuses the download); nothing is placed yet. Their targets.
std::vector<fs::path> extractDatabases(const fs::path& archive, const fs::path& folder,
                                       DatabaseReplacement& replacement, DownloadedDatabaseCheck::Judge& judge) {
    std::optional<ZipArchiveReader> reader;
    try {
        // Only a ZipArchiveFailure becomes invalidArchive, which downloadArchive folds into the
        // single failure case.
        reader.emplace(archive);
    } catch (const ZipArchiveFailure&) {
        throw UtilsDownloadError(Case::invalidArchive, "Failed in reading Archive");
    }
    ArchiveExtraction::checkEntryPaths(*reader);
    const auto isDatabase = [](const ZipArchiveReader::Entry& entry, const std::string& name) {
        // name != ".db" leaves out an entry whose file name is only the suffix.
        return entry.type == ZipArchiveReader::EntryType::file && name.ends_with(".db") && name != ".db";
    };
    // Every database is checked before the first is extracted.
    for (const auto& entry : reader->entries()) {
        const std::string name = fs::path(entry.path).filename().string();
        // A backup name anywhere in the archive refuses it before any entry is extracted.
        if (isDatabase(entry, name) && DatabaseFileNames::isKeptForBackups(DatabaseFileNames::withSQLiteSuffix(name)))
            throw failure(DatabaseFileNames::keptForBackupsRefusal(entry.path));
    }
    const ArchiveExtraction::ArchiveCompanions companions(reader->entries());
    std::vector<fs::path> targets;
    for (const auto& entry : reader->entries()) {
        const std::string name = fs::path(entry.path).filename().string();
        if (!isDatabase(entry, name)) continue;
        const fs::path target = folder / DatabaseFileNames::withSQLiteSuffix(name);
        // An archive holding a name twice: the later entry goes in, each is judged.
        const auto extracted = ArchiveExtraction::extractDatabaseInto(replacement, *reader, entry, companions, target);
        // A refusal is thrown, ending extraction; entries already staged stay uncommitted because
        // place is never reached.
        if (auto refused = judge.refusal(extracted.file, comesWithLog(extracted.companionSuffixes), entry.path))
            throw failure(*refused);
        // A target that several entries share is listed once, so the gate is not offered the same
        // file twice.
        if (std::find(targets.begin(), targets.end(), target) == targets.end()) targets.push_back(target);
    }
    return targets;
}

Outcome downloadArchive(const std::string& url, const fs::path& folder, const PlacementGate& gate,
                        DownloadedDatabaseCheck::Judge& judge) {
    const auto container = AppContainer::current();
    std::optional<AtomicFileWriter> archive;
    try {
        // Without an app container there is no temporary folder, and the download fails before
        // fetching.
        if (!container) throw std::runtime_error("no temporary folder");
        // Never committed: the archive is read at its temporary path and removed with the writer.
        archive.emplace(container->temporaryFolder() / std::string(UtilsDownloadFromHTTP::workingArchiveName));
    } catch (const std::exception& error) {
        printEngineLine(std::string("Moving file ") + error.what());
        return failure(downloadFailed);
    }
    // No start check here: the archive is judged only entry by entry after the whole body has
    // arrived.
    if (auto problem = transfer(url, *archive)) return problem;
    DatabaseReplacement replacement(folder);
    std::vector<fs::path> targets;
    try {
        targets = extractDatabases(archive->temporaryPath(), folder, replacement, judge);
    } catch (const UtilsDownloadError& error) {
        // Refusals already carrying downloadFromHTTPFailed keep their own message; other cases,
        // such as invalidArchive, are turned into that case with their generic description.
        if (error.is(Case::downloadFromHTTPFailed)) return error;
        return failure(errorGenericDescription(error));
    } catch (const EngineErrorBase& error) {
        return failure(errorGenericDescription(error));
    } catch (const std::exception& error) {
        return failure(error.what());
    }
    // Reset before place, so the working file is gone even when the gate refuses or placing
    // throws.
    archive.reset();  // read: no longer needed, whatever comes next
    return place(replacement, targets, gate);
}

Outcome performDownload(const std::string& databaseLocation, const std::string& url, const PlacementGate& gate,
                        const DownloadedDatabaseCheck::StoredPassphrase& passphrase) {
    const auto parsed = HttpTransfer::parseUrl(url);
    const auto request = requestOf(parsed);
    if (!request) return printedFailure(notDbOrZip);
    // A request exists only when parsed does, so parsed is dereferenced only after that test; the
    // extension is checked before the scheme.
    if (parsed->scheme != "http" && parsed->scheme != "https") return printedFailure(notHttp);
    // Archives are held to the same backup-name rule later, entry by entry.
    if (request->kind == Kind::database &&
        DatabaseFileNames::isKeptForBackups(DatabaseFileNames::withSQLiteSuffix(request->fileName))) {
        return printedFailure(DatabaseFileNames::keptForBackupsRefusal(request->fileName));
    }
    fs::path folder;
    try {
        folder = UtilsFile::getDatabaseLocationURL(databaseLocation);
    } catch (const UtilsFileError&) {
        return printedFailure("databaseLocation failed");
    }
    std::error_code error;
    FileSystem::current()->createDirectories(folder, error);
    // Unlike the refusals above, this failure is not printed.
    if (error) return failure(moveFailed + error.message());
    // One judge for the whole download, so every database of it is judged against the same
    // passphrase result.
    DownloadedDatabaseCheck::Judge judge(passphrase);
    return request->kind == Kind::database ? downloadDatabase(url, *request, folder, gate, judge)
                                           : downloadArchive(url, folder, gate, judge);
}

}  // namespace

namespace UtilsDownloadFromHTTP {

void download(const std::string& databaseLocation, const std::string& url, Completion completion,
              PlacementGate gate, DownloadedDatabaseCheck::StoredPassphrase passphrase) {
    // Counted from here, so that the program's end waits for it too.
    auto inFlight = std::make_shared<TransferThreads::InFlight>();
    // Everything is captured by value because download returns at once and the thread is detached;
    // inFlight stays alive until the lambda is destroyed.
    std::thread([databaseLocation, url, completion = std::move(completion), gate = std::move(gate),
                 passphrase = std::move(passphrase), inFlight] {
        Outcome outcome;
        // An exception leaving a thread's function would end the program, so every kind is caught
        // and turned into a failure.
        try {
            outcome = performDownload(databaseLocation, url, gate, passphrase);
        } catch (const std::exception& error) {
            printEngineLine(std::string("Location file ") + error.what());
            outcome = failure(downloadFailed);
        } catch (...) {
            outcome = failure(downloadFailed);
        }
        // Every file of the download is closed and placed or removed before this point.
        try {
            // The completion is called exactly once per download; an empty one is skipped, and its
            // own exception is only printed.
            if (completion) completion(outcome);
        } catch (...) {
            printEngineLine("download: the completion failed");
        }
    }).detach();
}

std::size_t removeWorkingArchives(const fs::path& temporaryFolder) {
    const auto files = FileSystem::current();
    // A working archive's name starts with the temporary prefix, the archive name and the tag
    // introducer; isTemporary must accept the name too.
    const std::string prefix = std::string(ReservedNames::temporaryPrefix) + std::string(workingArchiveName) +
                               std::string(ReservedNames::temporaryTagIntroducer);
    std::error_code error;
    std::size_t removed = 0;
    for (const std::string& name : files->list(temporaryFolder, error)) {
        if (!name.starts_with(prefix) || !ReservedNames::isTemporary(name)) continue;
        std::error_code failure;
        // Anything linkStatus does not report as a regular file is left alone.
        if (!files->linkStatus(temporaryFolder / name, failure).isRegular()) continue;
        if (files->remove(temporaryFolder / name, failure)) ++removed;
    }
    // The folder is synced only when something was removed; removals that fail are not counted.
    if (removed > 0) files->syncFolder(temporaryFolder, error);
    return removed;
}

}  // namespace UtilsDownloadFromHTTP
