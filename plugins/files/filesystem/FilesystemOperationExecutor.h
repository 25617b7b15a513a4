#pragma once
// Carries out one file operation on the file manager library and answers its
// call: the result object on success, the plugin's error (message and
// "QV-PLUG-FILE-" code) on failure. The chunked read answers once per chunk,
// keeping the call open, and ends with {"data": ""}.
//
// One executor serves one call on the call's thread and is dropped when
// `execute` returns; dropping it ends its subscriptions.

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "platform/bridge/BridgeCall.h"
#include "platform/reactive/Cancellable.h"
#include "plugins/files/filesystem/FilesystemOperation.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEInterfaces.h"

class FilesystemOperationExecutor {
public:
    explicit FilesystemOperationExecutor(std::shared_ptr<const ZPHFILEService> service);

    // Every outcome is an answer on the call.
    void execute(const FilesystemOperation& operation, const CallPtr& call);

    // One chunk: {"data": text}, or the Base64 text of the bytes.
    static void onChunkValue(const CallPtr& call, const ZPHFILEEncodingValueMapper& value);
    // The end: {"data": ""} when `failure` is none, else the mapped error.
    static void onChunkCompletion(const CallPtr& call, const FilesystemOperation& operation,
                                  const std::exception_ptr& failure);

private:
    void run(const FilesystemOperation& operation, const CallPtr& call);
    void readInChunks(const FilesystemOperation& operation, const CallPtr& call);

    std::shared_ptr<const ZPHFILEService> service;
    std::vector<Cancellable> cancellables;
};

// Chunk sizes for raw bytes are a multiple of 3, so each chunk's Base64 text
// has no padding: the size minus its remainder mod 3 (as C++ truncates),
// plus 3 (1 and 2 give 3, 3 gives 6). At the top of the range it stays at
// the largest multiple of 3.
std::int64_t byteChunkSize(std::int64_t chunkSize);

// "name", "type", "size", "ctime", "mtime" (whole milliseconds since 1970,
// 0 before it) and "uri".
BridgeObject itemDictionary(const Url& url, const ZPHFILEItemAttributeModel& attributes);
