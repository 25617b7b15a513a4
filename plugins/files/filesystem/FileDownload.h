#pragma once
// One download of downloadFile, from the prepared request to the call's one
// answer: the destination's folders and a temporary file in the staging
// folder on the destination's file system (StagingFolder.h: so the
// destination's folder never shows a part of a download, only that file
// system's free space counts, and a stopped program's leftover is removed at
// the next start),
// the transfer into that file, the progress, and the completion steps
// (status, cookies, the file put in place by one rename).
//
// Made and prepared on the call thread, run on the download's own thread;
// `cancel` may come from any thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/bridge/BridgeCall.h"
#include "platform/bridge/PluginSettings.h"
#include "platform/foundation/AtomicFileWriter.h"
#include "platform/foundation/FileSystem.h"
#include "platform/net/HttpDownload.h"
#include "plugins/files/filesystem/ProgressDelegate.h"

// The one answer of a download, given once its temporary file is gone.
struct DownloadAnswer {
    static DownloadAnswer resolved(BridgeObject data) { return {std::move(data), {}, std::nullopt, std::nullopt}; }
    static DownloadAnswer rejected(std::string message, std::optional<std::string> code = std::nullopt,
                                   std::optional<std::string> error = std::nullopt) {
        return {std::nullopt, std::move(message), std::move(code), std::move(error)};
    }
    void deliverTo(BridgeCall& call) const;

    std::optional<BridgeObject> data;  // resolved with this; rejected without
    std::string message;
    std::optional<std::string> code;
    std::optional<std::string> error;
};

class FileDownload {
public:
    struct Parts {
        CallPtr call;
        std::string urlText;                   // the URL as the request was built from it
        std::filesystem::path destination;     // inside the app folders (checked by the caller)
        HttpRequest request;
        std::optional<BridgeAppSettings> appSettings;
        std::optional<ProgressDelegate> progress;  // only with "progress" true
        std::shared_ptr<const Clock> clock;        // of the idle limit
    };

    explicit FileDownload(Parts parts);

    // Creates the destination's folders and the temporary file; false after
    // rejecting the call when that fails.
    bool prepare();
    // The transfer and the call's answer.
    void run();
    void cancel() { transfer_.cancel(); }

private:
    // Finishes the download: the transport error, the HTTP status, cookies,
    // then the file put in place; answers the call.
    DownloadAnswer completeDownload(const std::optional<std::filesystem::path>& location,
                                    const std::optional<HttpResponse>& response,
                                    const std::optional<HttpTransferError>& error);
    // The temporary file becomes the destination.
    DownloadAnswer placeDownloadedFile();

    Parts parts_;
    std::shared_ptr<FileSystem> fileSystem_ = FileSystem::current();
    HttpDownload transfer_;
    std::optional<AtomicFileWriter> temporary_;  // the body until it is put in place
};
