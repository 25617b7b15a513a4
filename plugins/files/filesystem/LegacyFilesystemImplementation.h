#pragma once
// The file download behind the plugin's downloadFile: fetches a file over
// HTTP or HTTPS into an app folder, reporting progress through the emitter,
// and answers the call with the file's URL.
//
// The call's options are read and the request is built on the call thread,
// which returns at once; the transfer, the progress events and the answer
// run on a thread of the download's own. The body goes to a temporary file
// in a staging folder on the destination's file system (never beside it) and
// replaces it only after a complete 2xx answer; otherwise the temporary file
// is removed and an old file stays as it was.
// The time-out limits the connection and the time without incoming data (on
// the main queue's clock), not the whole transfer. Log lines carry statuses
// and URLs without their user information or query, never headers or cookies.
//
// Destroying the object cancels the downloads still running and waits for
// them (their calls are rejected as cancelled).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/bridge/BridgeCall.h"
#include "platform/bridge/PluginSettings.h"
#include "platform/net/TransferThreads.h"

class LegacyFilesystemImplementation {
public:
    // Bytes written so far and the expected total (0 when unknown).
    using ProgressEmitter = std::function<void(std::int64_t bytes, std::int64_t contentLength)>;

    LegacyFilesystemImplementation() = default;
    ~LegacyFilesystemImplementation() = default;  // downloads_ cancels and joins
    LegacyFilesystemImplementation(const LegacyFilesystemImplementation&) = delete;
    LegacyFilesystemImplementation& operator=(const LegacyFilesystemImplementation&) = delete;

    // Starts the download. A missing "path", a destination outside the app
    // folders, an unusable body or a destination that cannot be prepared
    // reject the call at once ("Invalid file path", or for a name kept for
    // the program's temporaries the filesystem's invalidPath with its code); a missing or unusable URL throws (a
    // std::exception whose what() is the description); otherwise the call is
    // answered when the download ends. `emitter` is called only with
    // "progress" true. `appSettings` (may be none) gives the cookie store.
    void downloadFile(const CallPtr& call, ProgressEmitter emitter, const BridgeAppSettings* appSettings);
    // The same for callers that take errors as values: false with the
    // thrown error's description in `error`, true otherwise.
    bool downloadFile(const CallPtr& call, ProgressEmitter emitter, const BridgeAppSettings* appSettings,
                      std::optional<std::string>& error) noexcept;

private:
    TransferThreads downloads_;
};
