#pragma once
// The file download behind the plugin's downloadFile: fetches a file over
// HTTP or HTTPS into an app folder, reporting progress through the emitter.
// Not built yet: every call answers the runtime's not-implemented rejection.

#include <cstdint>
#include <functional>

#include "platform/bridge/BridgeCall.h"
#include "platform/bridge/PluginSettings.h"

class LegacyFilesystemImplementation {
public:
    // Bytes written so far and the expected total (0 when unknown).
    using ProgressEmitter = std::function<void(std::int64_t bytes, std::int64_t contentLength)>;

    // Answers the call, now or when the download ends; `appSettings` may be none.
    void downloadFile(const CallPtr& call, ProgressEmitter emitter, const BridgeAppSettings* appSettings);
};
