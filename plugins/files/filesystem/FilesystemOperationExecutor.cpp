/*
 * Carries out one built FilesystemOperation on the library service and answers its call. execute
 * wraps run in a catch-all that maps any exception, through mapLibraryError, to a rejection naming
 * the operation's method and URL text. run visits the variant and makes one library call per case,
 * ending with resolveLast. The chunked read instead subscribes to a publisher whose chunk answers
 * keep the call open and whose end closes it. itemDictionary shapes the attributes that readdir
 * and stat return, clamping sizes and times to int64.
 */
#include "plugins/files/filesystem/FilesystemOperationExecutor.h"

#include <cmath>
#include <limits>

#include "platform/foundation/Base64.h"
#include "platform/foundation/FileUrl.h"

namespace {

// Merges several lambdas into one visitor for std::visit; the deduction guide below lets
// Overloaded{...} take its handler types from the lambdas.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Whole milliseconds, held to what an integer answer can carry.
std::int64_t wholeMilliseconds(double milliseconds) {
    // Written as a negated comparison so that NaN, zero and negative times all give 0, e.g. -5.0 →
    // 0.
    if (!(milliseconds > 0)) return 0;
    // 9.2e18 sits just under the int64 limit of about 9.22e18, so larger values answer the limit
    // and llround is never given a value it cannot hold.
    if (milliseconds >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    // llround rounds halves away from zero: 1500.5 → 1501.
    return static_cast<std::int64_t>(std::llround(milliseconds));
}

std::int64_t answerSize(std::uint64_t size) {
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // A size above the int64 limit answers the limit, so the cast cannot turn it negative.
    return static_cast<std::int64_t>(std::min(size, largest));
}

void resolveLast(const CallPtr& call, std::optional<BridgeObject> data = std::nullopt) {
    // Clearing keep-open before resolving makes this the call's final answer, even after chunk
    // answers set it open.
    call->setKeepOpen(false);
    if (data) call->resolve(std::move(*data));
    else call->resolve();
}

// {"data": text}, the text moved in (a whole file or a chunk can be large).
BridgeObject dataObject(std::string text) {
    BridgeObject object;
    object.emplace("data", std::move(text));
    return object;
}

// The text, or the Base64 text of the bytes.
std::string dataText(const ZPHFILEEncodingValueMapper& value) {
    // A mapper that holds no bytes is taken to hold text; its text() is dereferenced without a
    // check.
    if (const auto* bytes = value.bytes()) return base64Encode(bytes->value);
    return value.text()->value;
}

}  // namespace

ZPHFileMethod FilesystemOperation::method() const {
    using M = ZPHFileMethod;
    // Two cases are named differently from their method: Write gives writeFile and Delete gives
    // deleteFile.
    return std::visit(Overloaded{
                          [](const ReadFile&) { return M::readFile; },
                          [](const ReadFileInChunks&) { return M::readFileInChunks; },
                          [](const Readdir&) { return M::readdir; },
                          [](const Stat&) { return M::stat; },
                          [](const GetUri&) { return M::getUri; },
                          [](const Write&) { return M::writeFile; },
                          [](const Append&) { return M::appendFile; },
                          [](const Mkdir&) { return M::mkdir; },
                          [](const Rmdir&) { return M::rmdir; },
                          [](const Delete&) { return M::deleteFile; },
                          [](const Rename&) { return M::rename; },
                          [](const Copy&) { return M::copy; },
                      },
                      value);
}

std::string FilesystemOperation::urlText() const {
    // Rename and Copy have no `url` member; their exact overloads are chosen over the generic
    // lambda, which serves the other ten cases.
    return std::visit(Overloaded{
                          [](const Rename& rename) { return rename.source.absoluteString(); },
                          [](const Copy& copy) { return copy.source.absoluteString(); },
                          [](const auto& operation) { return operation.url.absoluteString(); },
                      },
                      value);
}

std::int64_t byteChunkSize(std::int64_t chunkSize) {
    // Drops the remainder mod 3: 10 → 9, then 12 below; 9 → 9, then 12.
    const std::int64_t base = chunkSize - chunkSize % 3;
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    // Adding 3 near the int64 limit would overflow, so there the largest multiple of 3 is returned
    // instead.
    return base > largest - 3 ? largest - largest % 3 : base + 3;
}

BridgeObject itemDictionary(const Url& url, const ZPHFILEItemAttributeModel& attributes) {
    // Any type other than file is reported as "directory".
    return {
        {"name", lastPathComponent(url)},
        {"type", attributes.type == ZPHFILEItemType::file ? "file" : "directory"},
        {"size", answerSize(attributes.size)},
        {"ctime", wholeMilliseconds(attributes.creationDateTimestamp)},
        {"mtime", wholeMilliseconds(attributes.modificationDateTimestamp)},
        {"uri", url.absoluteString()},
    };
}

FilesystemOperationExecutor::FilesystemOperationExecutor(std::shared_ptr<const ZPHFILEService> fileService)
    : service(std::move(fileService)) {}

void FilesystemOperationExecutor::execute(const FilesystemOperation& operation, const CallPtr& call) {
    try {
        run(operation, call);
    } catch (...) {
        // Exceptions from the library and from the chunk set-up all reach here; the rejection
        // carries the operation's method and its URL text, the source's for rename and copy.
        rejectWithError(call, mapLibraryError(std::current_exception(), operation.method(), operation.urlText()));
    }
}

void FilesystemOperationExecutor::run(const FilesystemOperation& operation, const CallPtr& call) {
    using Op = FilesystemOperation;
    const ZPHFILEService& library = *service;
    std::visit(Overloaded{
                   [&](const Op::ReadFile& read) {
                       auto content = library.readFileRange(read.url, read.encoding, read.offset, read.length);
                       auto* text = std::get_if<ZPHFILEEncodingValueMapper::String>(&content.content);
                       // Text content is moved straight out; any other content goes through
                       // dataText, which Base64-encodes bytes.
                       resolveLast(call, dataObject(text ? std::move(text->value) : dataText(content)));
                   },
                   [&](const Op::ReadFileInChunks&) { readInChunks(operation, call); },
                   [&](const Op::Readdir& readdir) {
                       BridgeArray files;
                       // Each entry's attributes are fetched one by one, and a throw on any entry
                       // rejects the whole listing with nothing partial answered.
                       for (const Url& entry : library.listDirectory(readdir.url)) {
                           files.emplace_back(itemDictionary(entry, library.itemAttributes(entry)));
                       }
                       resolveLast(call, BridgeObject{{"files", std::move(files)}});
                   },
                   [&](const Op::Stat& stat) {
                       resolveLast(call, itemDictionary(stat.url, library.itemAttributes(stat.url)));
                   },
                   [&](const Op::GetUri& getUri) {
                       resolveLast(call, BridgeObject{{"uri", getUri.url.absoluteString()}});
                   },
                   [&](const Op::Write& write) {
                       // The answers differ: writeFile and copy return the URI written, while
                       // appendFile, mkdir, rmdir, deleteFile and rename resolve with no data.
                       library.saveFile(write.url, write.encodingMapper, write.recursive);
                       resolveLast(call, BridgeObject{{"uri", write.url.absoluteString()}});
                   },
                   [&](const Op::Append& append) {
                       library.appendToFile(append.url, append.encodingMapper, append.recursive);
                       resolveLast(call);
                   },
                   [&](const Op::Mkdir& mkdir) {
                       library.createDirectory(mkdir.url, mkdir.recursive);
                       resolveLast(call);
                   },
                   [&](const Op::Rmdir& rmdir) {
                       library.removeDirectory(rmdir.url, rmdir.recursive);
                       resolveLast(call);
                   },
                   [&](const Op::Delete& remove) {
                       library.removeFile(remove.url);
                       resolveLast(call);
                   },
                   [&](const Op::Rename& rename) {
                       library.renameItem(rename.source, rename.destination);
                       resolveLast(call);
                   },
                   [&](const Op::Copy& copy) {
                       library.copyItem(copy.source, copy.destination);
                       resolveLast(call, BridgeObject{{"uri", copy.destination.absoluteString()}});
                   },
               },
               operation.value);
}

void FilesystemOperationExecutor::readInChunks(const FilesystemOperation& operation, const CallPtr& call) {
    const auto& read = std::get<FilesystemOperation::ReadFileInChunks>(operation.value);
    // Only byte reads are rounded, so each chunk's Base64 text is unpadded; text reads use the
    // size as given.
    const std::int64_t chunkSize = read.encoding.isByteBuffer() ? byteChunkSize(read.chunkSize) : read.chunkSize;
    auto publisher = service->makeChunkPublisher(read.url, read.encoding, chunkSize, read.offset, read.length);
    // Every chunk and the end are answered inside subscribe, on this thread.
    cancellables.push_back(publisher.stream().subscribe(
        [call](const ZPHFILEEncodingValueMapper& value) { onChunkValue(call, value); },
        [call, operation](const std::exception_ptr& failure) { onChunkCompletion(call, operation, failure); },
        [call, operation] { onChunkCompletion(call, operation, nullptr); }));
}

void FilesystemOperationExecutor::onChunkValue(const CallPtr& call, const ZPHFILEEncodingValueMapper& value) {
    // Set before every chunk's resolve, so the call stays open for the next chunk or the end.
    call->setKeepOpen(true);
    call->resolve(dataObject(dataText(value)));
}

void FilesystemOperationExecutor::onChunkCompletion(const CallPtr& call, const FilesystemOperation& operation,
                                                    const std::exception_ptr& failure) {
    if (!failure) {
        // An empty "data" marks the end of the stream for the caller and closes the call.
        resolveLast(call, BridgeObject{{"data", ""}});
        return;
    }
    // Chunks already answered stand; this rejection is the call's last answer.
    rejectWithError(call, mapLibraryError(failure, operation.method(), operation.urlText()));
}
