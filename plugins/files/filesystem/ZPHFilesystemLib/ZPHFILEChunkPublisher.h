#pragma once
// The chunked file reader: a demand-driven source of the value/stream layer
// (platform/reactive). Each subscriber gets a subscription of its own, which
// opens the file as it attaches and reads it, on demand, one chunk at a time:
// only one chunk of bytes is held at a time, and no buffer is larger than
// what is left of the file when reading began.
//
// Values are `byteBuffer` chunks of `chunkSize` bytes (the last one shorter),
// or, for a text encoding, the text of each chunk: a character split by a
// chunk boundary is carried into the next chunk, and a chunk that completes
// no character sends nothing. The stream then completes, or fails with
//   notAbleToReadFile  the file could not be opened when the subscriber attached
//   cantEncodeData     invalid bytes, or a character left incomplete at the end
//   a std::system_error  a failed seek or read
// Chunks sent before a failure stay delivered.
//
// A chunk size below 1 reads nothing. `offset` 1 or more starts there;
// `length` 1 or more stops after that many bytes, below 1 reads to the end.
//
// Threads: a request runs on the requesting thread and delivers before it
// returns (`subscribe` reads the whole range inside the subscribe call).
// Requests and cancels may come from any thread; one delivery runs at a time.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Url.h"
#include "platform/reactive/Stream.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEModels.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILETextCodec.h"

using ZPHFILEChunkStream = Stream<ZPHFILEEncodingValueMapper, std::exception_ptr>;

class ZPHFILEChunkPublisher {
public:
    ZPHFILEChunkPublisher(Url url, std::int64_t chunkSize, ZPHFILEEncoding encoding, std::int64_t offset,
                          std::int64_t length, std::shared_ptr<FileSystem> fileSystem = FileSystem::current());

    const Url& url() const { return url_; }
    std::int64_t chunkSize() const { return chunkSize_; }
    const ZPHFILEEncoding& encoding() const { return encoding_; }
    std::int64_t offset() const { return offset_; }
    std::int64_t length() const { return length_; }

    // Attaches a subscriber: makes its subscription, which opens the file.
    void receive(const ZPHFILEChunkStream::ReceiverPtr& subscriber) const;
    // The publisher as a stream; each subscription attaches anew.
    ZPHFILEChunkStream stream() const;

private:
    Url url_;
    std::int64_t chunkSize_;
    ZPHFILEEncoding encoding_;
    std::int64_t offset_;
    std::int64_t length_;
    std::shared_ptr<FileSystem> fileSystem_;
};

class ZPHFILEChunkSubscription : public std::enable_shared_from_this<ZPHFILEChunkSubscription> {
    struct MadeByMake {};

public:
    static std::shared_ptr<ZPHFILEChunkSubscription> make(const ZPHFILEChunkPublisher& publisher,
                                                          FileSystem& fileSystem,
                                                          ZPHFILEChunkStream::ReceiverPtr subscriber);

    // Reads and delivers up to the demand (added to what is still asked for).
    void request(Demand demand);
    // Closes the file; nothing more is sent.
    void cancel();
    bool isCompleted() const;

    // Through make only: a subscription lives in a shared_ptr.
    ZPHFILEChunkSubscription(MadeByMake, const ZPHFILEChunkPublisher& publisher, std::unique_ptr<File> file,
                             ZPHFILEChunkStream::ReceiverPtr subscriber);

private:

    void deliver();
    // Seeks to the offset and takes the file's size; false after a failure was sent.
    bool start();
    // The next value to send; nothing when the chunk completed no character
    // or the subscription completed.
    std::optional<ZPHFILEEncodingValueMapper> readChunk();
    void finish();
    void failWith(std::exception_ptr error);

    // Constant after construction.
    const std::int64_t chunkSize_;
    const ZPHFILEEncoding encoding_;
    const std::int64_t offset_;
    const std::int64_t length_;
    const ZPHFILEChunkStream::ReceiverPtr subscriber_;

    // Used by the delivering thread only (the one that set delivering_).
    std::unique_ptr<File> file_;  // none when opening failed; cancel() closes it while no delivery runs
    std::optional<ZPHFILETextDecoder> decoder_;
    // The last chunk's storage, taken back once it was delivered and read
    // into again: one chunk's memory for the whole read.
    ZPHFILEBytes bytesBuffer_;
    std::string textBuffer_;
    bool started_ = false;
    bool isCompleted_ = false;
    std::uint64_t remaining_ = 0;   // bytes of the range still to read
    std::uint64_t leftInFile_ = 0;  // bytes after the position when reading began

    mutable std::mutex mutex_;  // guards demand_, delivering_, cancelled_ (and isCompleted_ for readers)
    Demand demand_ = Demand::none();
    bool delivering_ = false;
    bool cancelled_ = false;
};
