/*
 * Turns a downloadFile call's options into a destination path and an HTTP request, then hands the
 * transfer to a FileDownload run on the object's transfer threads. The destination is checked
 * first, so a bad path rejects the call before the URL is even read, while a missing URL throws
 * instead of rejecting. The throwing overload does all the work; the noexcept overload wraps it
 * and turns whatever it throws into a message.
 */
#include "plugins/files/filesystem/LegacyFilesystemImplementation.h"

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "platform/bridge/BridgeRequest.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/TextError.h"
#include "platform/foundation/Url.h"
#include "plugins/files/filesystem/FileDownload.h"
#include "plugins/files/filesystem/FilesystemError.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEManager.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEPaths.h"

namespace fs = std::filesystem;

namespace {

// Fallback time-out in milliseconds (600000, so 600 s), used when neither connectTimeout nor
// readTimeout is given; the sum is divided by 1000 when set on the request.
constexpr double defaultTimeoutMilliseconds = 600000;

// The platform's error for a URL it cannot use.
class BadUrlError : public std::runtime_error {
public:
    BadUrlError() : std::runtime_error("bad URL") {}
};

// The URL text the request is built from: a text holding no escape is
// escaped as a URL query may hold it; one that holds escapes (or cannot be
// decoded) is used as it is.
std::string requestUrlText(const std::string& url) {
    const auto decoded = removingPercentEncoding(url);
    // A text that decodes to itself has no escapes to keep and is escaped; "a%20b" decodes to "a
    // b", which differs, so it is sent unchanged, as is a text that fails to decode.
    if (decoded && *decoded == url) return percentEncoded(url, urlQueryAllowedPunctuation);
    return url;
}

// The file a download goes to: "path" below the folder of "directory"
// ("CACHE", "LIBRARY", anything else the documents folder). Nothing for an
// empty or absolute path, one that leads out of the folder (links followed),
// or the folder itself; a name kept for the program's temporaries throws
// FilesystemError::invalidPath.
std::optional<fs::path> downloadDestination(const std::string& directory, const std::string& path) {
    // Empty and absolute paths are refused before any file manager work.
    if (path.empty() || path.front() == '/') return std::nullopt;
    // Any value other than "CACHE" or "LIBRARY", the "DOCUMENTS" default included, selects the
    // documents folder.
    const ZPHFILEDirectoryType type = directory == "CACHE"     ? ZPHFILEDirectoryType::cache
                                      : directory == "LIBRARY" ? ZPHFILEDirectoryType::library
                                                               : ZPHFILEDirectoryType::document;
    const ZPHFILEManager manager;
    std::optional<Url> url;
    try {
        // Any resolve failure (a path leading out of the folder, a missing folder) becomes
        // nothing, so the caller rejects with "Invalid file path" rather than the library's own
        // message.
        url = manager.resolveFileURL(path, ZPHFILESearchPath::directory(type));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A path that resolves to an app folder itself is refused, so a download can never replace
    // one.
    if (manager.isAppFolder(*url)) return std::nullopt;
    // Thrown rather than returned as nothing so the caller can reject with invalidPath and its
    // code.
    if (manager.namesReservedItem(*url)) throw FilesystemError::invalidPath(path);
    return fileSystemPath(*url);
}

}  // namespace

void LegacyFilesystemImplementation::downloadFile(const CallPtr& call, ProgressEmitter emitter,
                                                  const BridgeAppSettings* appSettings) {
    const std::string directory = call->stringOption("directory", "DOCUMENTS");
    const auto path = call->stringOption("path");
    std::optional<fs::path> destination;
    try {
        // Without "path", destination stays empty and the call is rejected below.
        if (path) destination = downloadDestination(directory, *path);
    } catch (const FilesystemError& error) {
        rejectWithError(call, error);
        return;
    }
    if (!destination) {
        call->reject("Invalid file path");
        return;
    }
    const auto url = call->stringOption("url");
    // Thrown, not rejected; the noexcept overload turns it into an error message.
    if (!url) throw BadUrlError();
    const std::string method = call->stringOption("method", "GET");
    const BridgeObject headers = call->objectOption("headers", BridgeObject{});
    const BridgeObject params = call->objectOption("params", BridgeObject{});
    const auto connectTimeout = call->doubleOption("connectTimeout");
    const auto readTimeout = call->doubleOption("readTimeout");
    const std::string urlText = requestUrlText(*url);
    const bool progress = call->boolOption("progress", false);

    BridgeRequest request =
        BridgeRequestBuilder().withUrl(urlText).withMethod(method).withQueryParameters(params, true).prepare().build();
    request.setHeaders(headers);
    // connectTimeout wins over readTimeout, both in milliseconds: connectTimeout 30000 gives 30 s,
    // neither gives 600 s.
    request.setTimeoutSeconds(connectTimeout.value_or(readTimeout.value_or(defaultTimeoutMilliseconds)) / 1000);
    const BridgeObject& options = call->optionMap();
    // "data" is read from the raw option map, so any value type reaches setBody; one it cannot use
    // rejects the call with the request error's description and domain.
    if (auto data = options.find("data"); data != options.end()) {
        try {
            request.setBody(data->second);
        } catch (const BridgeRequestError& error) {
            call->reject(error.localizedDescription(), BridgeRequestError::domain, error.localizedDescription());
            return;
        }
    }

    // One clock is shared by the progress delegate and the download, so the progress throttling
    // and the time-out measure the same time.
    std::shared_ptr<const Clock> clock = MainQueue::shared().clock();
    std::optional<ProgressDelegate> delegate;
    // Without "progress", no delegate is made and the emitter is dropped here.
    if (progress) delegate.emplace(std::move(emitter), clock);
    // The settings are copied into the download, so it does not depend on how long the caller's
    // pointer stays valid.
    auto download = std::make_shared<FileDownload>(FileDownload::Parts{
        call, urlText, *destination, request.toPlatformRequest(),
        appSettings ? std::optional<BridgeAppSettings>(*appSettings) : std::nullopt, std::move(delegate), clock});
    // When prepare fails, nothing is started.
    if (!download->prepare()) return;
    // Both closures hold the shared download, keeping it alive until the transfer threads release
    // them; the second runs when a running download is cancelled.
    downloads_.start([download] { download->run(); }, [download] { download->cancel(); });
}

// Returns true even when the call was rejected; only a thrown exception counts as a failure here.
bool LegacyFilesystemImplementation::downloadFile(const CallPtr& call, ProgressEmitter emitter,
                                                  const BridgeAppSettings* appSettings,
                                                  std::optional<std::string>& error) noexcept {
    try {
        downloadFile(call, std::move(emitter), appSettings);
        return true;
    } catch (const std::exception& failure) {
        error = errorMessage(failure);
    } catch (...) {
        error = "Unknown error";
    }
    return false;
}
