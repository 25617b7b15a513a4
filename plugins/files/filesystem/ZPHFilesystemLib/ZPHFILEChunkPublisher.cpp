/*
 * Implements the chunked reader: the publisher holds the read settings and, for each subscriber,
 * makes a subscription that opens the file and is wired to the subscriber's request and disconnect
 * handlers. A request adds to the demand and, when no delivery is running, delivers on the calling
 * thread; deliver calls readChunk until the demand runs out, the subscription completes or it is
 * cancelled. start runs once, on the first delivery, to seek and measure the file. finish and
 * failWith set isCompleted_ before telling the subscriber, which ends the delivery loop, and each
 * delivered chunk's storage is taken back for the next read.
 */
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEChunkPublisher.h"

#include <algorithm>
#include <limits>
#include <span>

#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEErrors.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEPaths.h"

namespace {

// The file system's own error is passed on as a std::system_error, so subscribers see its errno.
std::exception_ptr platformFailure(const std::error_code& error) {
    return std::make_exception_ptr(std::system_error(error));
}

}  // namespace

ZPHFILEChunkPublisher::ZPHFILEChunkPublisher(Url url, std::int64_t chunkSize, ZPHFILEEncoding encoding,
                                             std::int64_t offset, std::int64_t length,
                                             std::shared_ptr<FileSystem> fileSystem)
    : url_(std::move(url)),
      chunkSize_(chunkSize),
      encoding_(encoding),
      offset_(offset),
      length_(length),
      fileSystem_(std::move(fileSystem)) {}

void ZPHFILEChunkPublisher::receive(const ZPHFILEChunkStream::ReceiverPtr& subscriber) const {
    auto subscription = ZPHFILEChunkSubscription::make(*this, *fileSystem_, subscriber);
    // The handlers hold the subscription's shared_ptr, keeping it alive as long as the subscriber
    // keeps them.
    subscriber->setRequestHandler([subscription](Demand demand) { subscription->request(demand); });
    subscriber->setDisconnect([subscription] { subscription->cancel(); });
}

ZPHFILEChunkStream ZPHFILEChunkPublisher::stream() const {
    // The stream captures a copy of the publisher, so it stays usable after this object is gone.
    ZPHFILEChunkPublisher publisher = *this;
    return ZPHFILEChunkStream(
        [publisher](const ZPHFILEChunkStream::ReceiverPtr& subscriber) { publisher.receive(subscriber); });
}

std::shared_ptr<ZPHFILEChunkSubscription> ZPHFILEChunkSubscription::make(const ZPHFILEChunkPublisher& publisher,
                                                                         FileSystem& fileSystem,
                                                                         ZPHFILEChunkStream::ReceiverPtr subscriber) {
    // A failure to open shows at the first request.
    std::error_code ignored;
    // An open failure leaves file empty; the first request then fails with notAbleToReadFile.
    auto file = fileSystem.open(fileSystemPath(publisher.url()), OpenMode::read, ignored);
    return std::make_shared<ZPHFILEChunkSubscription>(MadeByMake{}, publisher, std::move(file), std::move(subscriber));
}

ZPHFILEChunkSubscription::ZPHFILEChunkSubscription(MadeByMake, const ZPHFILEChunkPublisher& publisher,
                                                   std::unique_ptr<File> file,
                                                   ZPHFILEChunkStream::ReceiverPtr subscriber)
    : chunkSize_(publisher.chunkSize()),
      encoding_(publisher.encoding()),
      offset_(publisher.offset()),
      length_(publisher.length()),
      subscriber_(std::move(subscriber)),
      file_(std::move(file)) {
    // Only a text encoding gets a decoder; whether one exists decides, in readChunk, between text
    // and byte chunks.
    if (encoding_.textEncoding) decoder_.emplace(*encoding_.textEncoding);
}

void ZPHFILEChunkSubscription::request(Demand demand) {
    if (demand.isNone()) return;
    auto self = shared_from_this();  // ending the subscriber may drop the last other reference
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        // Demand adds up: a request made while a delivery runs, for example from inside the
        // subscriber's receive, only raises the count, and the running loop uses it.
        demand_ += demand;
        if (delivering_) return;  // the running delivery goes on with it
        delivering_ = true;
    }
    deliver();
}

void ZPHFILEChunkSubscription::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    // While a delivery runs, the delivering thread closes the file when it next sees cancelled_,
    // so the file is never closed during a read.
    if (!delivering_) file_.reset();
}

bool ZPHFILEChunkSubscription::isCompleted() const {
    std::lock_guard lock(mutex_);
    return isCompleted_;
}

void ZPHFILEChunkSubscription::deliver() {
    // A missing file fails, and failing marks completion, so the loop below stops at its first
    // check.
    if (!file_ || isCompleted()) {
        failWith(std::make_exception_ptr(ZPHFILEChunkPublisherError::notAbleToReadFile()));
    } else if (!started_) {
        started_ = true;
        // A failed start has already sent its failure and marked completion, so the loop ends
        // without reading.
        start();
    }
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (cancelled_ || isCompleted_ || demand_.isNone()) {
                delivering_ = false;
                if (cancelled_ || isCompleted_) file_.reset();
                return;
            }
        }
        auto value = readChunk();
        // A chunk that completed no character sends nothing and uses no demand; the loop reads on.
        if (!value) continue;
        {
            std::lock_guard lock(mutex_);
            // The demand is taken before receive, outside the lock, so a request made inside
            // receive sees the lowered count.
            demand_.takeOne();
        }
        subscriber_->receive(*value);
        // The delivered value's storage is taken back to be read into again, so the whole read
        // uses one chunk's memory.
        if (auto* bytes = std::get_if<ZPHFILEEncodingValueMapper::ByteBuffer>(&value->content)) {
            bytesBuffer_ = std::move(bytes->value);
        } else {
            textBuffer_ = std::move(std::get<ZPHFILEEncodingValueMapper::String>(value->content).value);
        }
    }
}

bool ZPHFILEChunkSubscription::start() {
    std::error_code error;
    // An offset below 1 reads from the start of the file.
    if (offset_ >= 1) {
        file_->seek(static_cast<std::uint64_t>(offset_), error);
        if (error) {
            failWith(platformFailure(error));
            return false;
        }
    }
    const std::uint64_t size = file_->size(error);
    if (error) {
        failWith(platformFailure(error));
        return false;
    }
    const std::uint64_t position = offset_ >= 1 ? static_cast<std::uint64_t>(offset_) : 0;
    // Example: a 1000-byte file at offset 300 leaves 700; at offset 1200 it leaves 0, so the first
    // read finishes with nothing sent.
    leftInFile_ = size > position ? size - position : 0;
    // A length below 1 means no limit, leaving leftInFile_ as the only bound.
    remaining_ = length_ >= 1 ? static_cast<std::uint64_t>(length_) : std::numeric_limits<std::uint64_t>::max();
    return true;
}

std::optional<ZPHFILEEncodingValueMapper> ZPHFILEChunkSubscription::readChunk() {
    if (chunkSize_ < 1) {
        finish();
        return std::nullopt;
    }
    // Example: chunkSize 256, remaining_ 100 and leftInFile_ 700 read 100 bytes; a 0 from either
    // bound completes the stream.
    const std::uint64_t size = std::min({static_cast<std::uint64_t>(chunkSize_), remaining_, leftInFile_});
    if (size == 0) {
        finish();
        return std::nullopt;
    }
    // Bytes are read straight into the value they are sent as; text into the
    // piece the decoder turns into the chunk's text.
    ZPHFILEBytes bytes = std::move(bytesBuffer_);
    std::string piece = std::move(textBuffer_);
    std::span<char> buffer;
    if (decoder_) {
        piece.resize(size);
        buffer = std::span<char>(piece);
    } else {
        bytes.resize(size);
        buffer = std::span<char>(reinterpret_cast<char*>(bytes.data()), bytes.size());
    }
    std::error_code error;
    const std::size_t read = file_->read(buffer, error);
    if (error) {
        failWith(platformFailure(error));
        return std::nullopt;
    }
    // A read of 0 bytes, as when the file became shorter, completes the stream.
    if (read == 0) {
        finish();
        return std::nullopt;
    }
    remaining_ -= read;
    // Clamped so the count never wraps below zero.
    leftInFile_ -= std::min<std::uint64_t>(read, leftInFile_);
    if (!decoder_) {
        bytes.resize(read);
        return ZPHFILEEncodingValueMapper::byteBuffer(std::move(bytes));
    }
    piece.resize(read);
    auto text = decoder_->decode(std::move(piece));
    if (!text) {
        failWith(std::make_exception_ptr(ZPHFILEChunkPublisherError::cantEncodeData(*encoding_.textEncoding)));
        return std::nullopt;
    }
    if (text->empty()) return std::nullopt;  // every byte belongs to a character still incomplete
    return ZPHFILEEncodingValueMapper::string(*encoding_.textEncoding, std::move(*text));
}

void ZPHFILEChunkSubscription::finish() {
    // Bytes left over from a character that never finished fail with cantEncodeData instead of
    // completing.
    if (decoder_ && !decoder_->isComplete()) {
        failWith(std::make_exception_ptr(ZPHFILEChunkPublisherError::cantEncodeData(*encoding_.textEncoding)));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Set before complete, so a request made from inside complete delivers nothing more.
        isCompleted_ = true;
    }
    subscriber_->complete();
}

void ZPHFILEChunkSubscription::failWith(std::exception_ptr error) {
    {
        std::lock_guard lock(mutex_);
        isCompleted_ = true;
    }
    subscriber_->fail(error);
}
