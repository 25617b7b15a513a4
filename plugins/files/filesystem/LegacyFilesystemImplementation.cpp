#include "plugins/files/filesystem/LegacyFilesystemImplementation.h"

void LegacyFilesystemImplementation::downloadFile(const CallPtr& call, ProgressEmitter, const BridgeAppSettings*) {
    call->rejectUnimplemented();
}
