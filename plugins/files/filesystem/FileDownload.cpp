/*
 * Runs one download in steps. prepare makes the destination's folders and an atomic temporary
 * writer, then wires the body, clock, cookies and progress into the transfer. run performs the
 * transfer and builds the answer. completeDownload checks the transport error, then the HTTP
 * status, then stores cookies. placeDownloadedFile commits the temporary file over the
 * destination. The writer is released before the answer is delivered.
 */
#include "plugins/files/filesystem/FileDownload.h"

#include "platform/bridge/BridgeLog.h"
#include "platform/bridge/BridgeRequest.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileUrl.h"
#include "platform/foundation/StagingFolder.h"
#include "platform/net/CookieStore.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* downloadCode = "DOWNLOAD";

std::string fileUrlText(const fs::path& path) { return fileUrlForPath(path.string(), false).absoluteString(); }

DownloadAnswer rejectedDownload(const std::string& message, const std::error_code& error) {
    // The error's text is appended to the message and also sent as the error detail. For a full
    // disk, this gives the prefix followed by the system's text for that error.
    return DownloadAnswer::rejected(message + error.message(), downloadCode, error.message());
}

// The body is staged where a rename puts it in place (StagingFolder.h;
// beside the destination without a container); the file keeps the
// permissions a new file gets.
AtomicWriteOptions stagingOptions(FileSystem& files, const fs::path& destinationFolder, std::error_code& error) {
    AtomicWriteOptions options{.permissions = defaultFilePermissions};
    if (auto container = AppContainer::current()) {
        // Without an app container no staging folder is set. A failure to find the staging folder
        // comes back through error, and prepare rejects on it.
        options.stagingFolder = StagingFolder::forTarget(files, *container, destinationFolder, error);
    }
    return options;
}

}  // namespace

// MARK: - The download

void DownloadAnswer::deliverTo(BridgeCall& call) const {
    if (data) {
        call.resolve(*data);
    } else {
        call.reject(message, code, error);
    }
}

FileDownload::FileDownload(Parts parts) : parts_(std::move(parts)), transfer_(parts_.request) {}

bool FileDownload::prepare() {
    std::error_code error;
    // The parent folders are made first. Each later step runs only while error is still clear, so
    // the first failure decides the rejection.
    fileSystem_->createDirectories(parts_.destination.parent_path(), error);
    AtomicWriteOptions options;
    if (!error) options = stagingOptions(*fileSystem_, parts_.destination.parent_path(), error);
    if (!error) {
        try {
            // The writer's constructor throws system_error on failure. Its code joins the same
            // rejection path as folder errors.
            temporary_.emplace(parts_.destination, options, fileSystem_);
        } catch (const std::system_error& failure) {
            error = failure.code();
        }
    }
    if (error) {
        rejectedDownload("Unable to download file: ", error).deliverTo(*parts_.call);
        return false;
    }
    // The hooks are attached only once the temporary file exists, since the body is written into
    // that file.
    transfer_.writeBodyTo(temporary_->file());
    transfer_.useClock(parts_.clock);
    if (parts_.appSettings && parts_.appSettings->cookieStore) {
        transfer_.useCookies(parts_.appSettings->cookieStore->cookies());
    }
    if (parts_.progress) {
        // The callback captures this, so the FileDownload must outlive every progress call of its
        // transfer.
        transfer_.onProgress([this](std::int64_t written, std::int64_t expected) {
            parts_.progress->emitProgress(written, expected);
        });
    }
    return true;
}

void FileDownload::run() {
    const HttpDownloadOutcome outcome = transfer_.perform();
    std::optional<fs::path> location;
    std::error_code error;
    // A location is given only when a regular file sits at the temporary path after the transfer.
    // A failed status check leaves it empty.
    if (fileSystem_->status(temporary_->temporaryPath(), error).isRegular()) location = temporary_->temporaryPath();
    const DownloadAnswer answer = completeDownload(location, outcome.response, outcome.error);
    temporary_.reset();  // removed unless it became the destination, before the web application hears
    answer.deliverTo(*parts_.call);
}

DownloadAnswer FileDownload::completeDownload(const std::optional<fs::path>& location,
                                              const std::optional<HttpResponse>& response,
                                              const std::optional<HttpTransferError>& error) {
    // A transport error is checked before the status. It is rejected with its own description even
    // when a response also came.
    if (error) {
        BridgeLog({"Error on download file", location ? fileUrlText(*location) : "(none)",
                   response ? describe(*response) : "(none)", error->description()});
        return DownloadAnswer::rejected(error->localizedDescription, downloadCode, error->description());
    }
    if (response) {
        // A non-success status is rejected before any cookies are stored. The log redacts the URL,
        // but the message sent to the call quotes it whole.
        if (!response->isSuccess()) {
            BridgeLog({"Error downloading file:", redactedUrlText(parts_.urlText), describe(*response)});
            return DownloadAnswer::rejected("Error downloading file: " + parts_.urlText, downloadCode);
        }
        storeResponseCookies(*response, parts_.appSettings ? &*parts_.appSettings : nullptr);
    }
    // This is reached with no transport error and a success status (or no response) but no
    // temporary file. The call is rejected without a code.
    if (!location) return DownloadAnswer::rejected("Unable to get file after downloading");
    return placeDownloadedFile();
}

DownloadAnswer FileDownload::placeDownloadedFile() {
    const fs::path& destination = parts_.destination;
    const std::string destinationText = fileUrlText(destination);
    std::error_code error;
    try {
        // The writer is closed before the destination is inspected and the file committed. A close
        // failure rejects like any other file error.
        temporary_->close();
    } catch (const std::system_error& failure) {
        return rejectedDownload("Unable to download file: ", failure.code());
    }

    BridgeLog("Attempting to write to file destination: " + destinationText);
    // The destination's folders were made by prepare(): the temporary file lies in them.
    const FileStatus existing = fileSystem_->linkStatus(destination, error);
    if (error) return rejectedDownload("Unable to download file: ", error);
    if (existing.exists()) {
        BridgeLog("File already exists. Attempting to remove file before writing.");
        // A folder in the way stays with everything in it.
        if (existing.isDirectory()) {
            // A folder at the destination is refused. A plain file or link goes on to be replaced
            // by the commit.
            return DownloadAnswer::rejected("Unable to remove existing file: " +
                                            std::make_error_code(std::errc::is_a_directory).message());
        }
    }
    // One rename replaces a file at the destination: it is never missing.
    try {
        temporary_->commit();
    } catch (const std::system_error& failure) {
        return rejectedDownload("Unable to download file: ", failure.code());
    }
    BridgeLog("Downloaded file successfully! " + destinationText);
    // The answer is resolved with the destination as file URL text under "path".
    return DownloadAnswer::resolved({{"path", destinationText}});
}
