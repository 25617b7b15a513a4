/*
 * Registers the plugin's fifteen methods and turns each file call into a FilesystemOperation. A
 * method first reads and checks its options. perform then fetches the service, loading it when
 * absent, and runs `build`, which resolves paths through FilesystemLocationResolver. The result
 * goes to a fresh executor; a FilesystemError raised before that point rejects the call here,
 * while failures during execution are mapped by the executor. The permission methods always answer
 * granted. downloadFile hands its work to the legacy implementation and emits progress events
 * through a weak handle.
 */
#include "plugins/files/filesystem/FilesystemPlugin.h"

#include <array>

#include "platform/foundation/Base64.h"
#include "platform/bridge/BridgeHost.h"
#include "platform/foundation/TextError.h"
#include "plugins/files/filesystem/FilesystemOperationExecutor.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEManager.h"

namespace {

const std::vector<PluginMethod<FilesystemPlugin>>& methodTable() {
    using P = FilesystemPlugin;
    // Built once on first use and shared by the constructors and invokeMethod; readFileInChunks is
    // the only callback method because it answers more than once.
    static const std::vector<PluginMethod<P>> table{
        {"readFile", MethodReturnKind::promise, &P::readFile},
        {"readFileInChunks", MethodReturnKind::callback, &P::readFileInChunks},
        {"writeFile", MethodReturnKind::promise, &P::writeFile},
        {"appendFile", MethodReturnKind::promise, &P::appendFile},
        {"deleteFile", MethodReturnKind::promise, &P::deleteFile},
        {"mkdir", MethodReturnKind::promise, &P::mkdir},
        {"rmdir", MethodReturnKind::promise, &P::rmdir},
        {"readdir", MethodReturnKind::promise, &P::readdir},
        {"getUri", MethodReturnKind::promise, &P::getUri},
        {"stat", MethodReturnKind::promise, &P::stat},
        {"rename", MethodReturnKind::promise, &P::rename},
        {"copy", MethodReturnKind::promise, &P::copy},
        {"checkPermissions", MethodReturnKind::promise, &P::checkPermissions},
        {"requestPermissions", MethodReturnKind::promise, &P::requestPermissions},
        {"downloadFile", MethodReturnKind::promise, &P::downloadFile},
    };
    return table;
}

// The method a call's errors name; a name outside the twelve counts as getUri.
ZPHFileMethod methodOf(const BridgeCall& call) {
    // Names outside the twelve file methods, such as checkPermissions, fall back to getUri in
    // error codes.
    return fileMethodFromRawValue(call.calledMethodName()).value_or(ZPHFileMethod::getUri);
}

struct FolderName {
    const char* name;
    ZPHFILEDirectoryType type;
};
// Several names share one folder: DATA, DOCUMENTS and the three EXTERNAL names all map to
// document.
constexpr std::array<FolderName, 9> folderNames = {{
    {"CACHE", ZPHFILEDirectoryType::cache},
    {"DATA", ZPHFILEDirectoryType::document},
    {"DOCUMENTS", ZPHFILEDirectoryType::document},
    {"EXTERNAL", ZPHFILEDirectoryType::document},
    {"EXTERNAL_CACHE", ZPHFILEDirectoryType::document},
    {"EXTERNAL_STORAGE", ZPHFILEDirectoryType::document},
    {"LIBRARY", ZPHFILEDirectoryType::library},
    {"LIBRARY_NO_CLOUD", ZPHFILEDirectoryType::notSyncedLibrary},
    {"TEMPORARY", ZPHFILEDirectoryType::temporary},
}};

}  // namespace

// MARK: - Options

std::optional<ZPHFILEDirectoryType> parseDirectory(const std::string& name) {
    // Exact, case-sensitive linear match: "cache" finds nothing.
    for (const auto& folder : folderNames) {
        if (name == folder.name) return folder.type;
    }
    return std::nullopt;
}

ZPHFILEEncoding encodingOption(const BridgeCall& call) {
    auto name = call.stringOption("encoding");
    // No "encoding" means raw bytes; any name other than "ascii" or "utf16" reads as UTF-8, so
    // "latin1" gives utf8.
    if (!name) return ZPHFILEEncoding::byteBuffer();
    if (*name == "ascii") return ZPHFILEEncoding::string(ZPHFILEStringEncoding::ascii);
    if (*name == "utf16") return ZPHFILEEncoding::string(ZPHFILEStringEncoding::utf16);
    return ZPHFILEEncoding::string(ZPHFILEStringEncoding::utf8);
}

ZPHFILESearchPath searchPathOption(const BridgeCall& call) {
    auto name = call.stringOption("directory");
    // An absent or empty "directory" leaves the path raw; an unknown name such as "Documents"
    // falls back to the document folder.
    if (!name || name->empty()) return ZPHFILESearchPath::raw();
    return ZPHFILESearchPath::directory(parseDirectory(*name).value_or(ZPHFILEDirectoryType::document));
}

ZPHFILESearchPath searchPathOption(const BridgeCall& call, const ZPHFILESearchPath& fallback) {
    auto name = call.stringOption("toDirectory");
    if (!name || name->empty()) return fallback;
    auto type = parseDirectory(*name);
    // Unlike the reader above, an unknown "toDirectory" name gives the fallback (the source's
    // search path), not the document folder.
    return type ? ZPHFILESearchPath::directory(*type) : fallback;
}

std::optional<ZPHFILEEncodingValueMapper> dataOption(const BridgeCall& call) {
    auto data = call.stringOption("data");
    if (!data) return std::nullopt;
    const ZPHFILEEncoding encoding = encodingOption(call);
    // With a text encoding the data stays text; otherwise it must decode from Base64 or a data
    // URL, and failure gives nothing, which callers reject as invalidInput.
    if (encoding.textEncoding) return ZPHFILEEncodingValueMapper::string(*encoding.textEncoding, std::move(*data));
    auto bytes = dataFromBase64OrDataUrl(*data);
    if (!bytes) return std::nullopt;
    return ZPHFILEEncodingValueMapper::byteBuffer(std::move(*bytes));
}

// MARK: - Locations

Url FilesystemLocationResolver::resolveURL(const std::string& path, const ZPHFILESearchPath& searchPath,
                                           LastLink lastLink) const {
    try {
        // kept resolves the link itself through resolveItemURL; followed uses resolveFileURL.
        return lastLink == LastLink::kept ? service->resolveItemURL(path, searchPath)
                                          : service->resolveFileURL(path, searchPath);
    } catch (const std::exception&) {
        // Any library exception becomes invalidPath carrying the caller's raw path text.
        throw FilesystemError::invalidPath(path);
    }
}

Url FilesystemLocationResolver::resolveSingleURL(const BridgeCall& call, LastLink lastLink) const {
    auto path = call.stringOption("path");
    // The error code names the method that was called.
    if (!path) throw FilesystemError::invalidInput(methodOf(call));
    return resolveURL(*path, searchPathOption(call), lastLink);
}

Url FilesystemLocationResolver::resolveRemovableURL(const BridgeCall& call, LastLink lastLink) const {
    Url url = resolveSingleURL(call, lastLink);
    // The "path" option is dereferenced safely here only because resolveSingleURL already required
    // it.
    if (service->isAppFolder(url)) throw FilesystemError::invalidPath(*call.stringOption("path"));
    return url;
}

Url FilesystemLocationResolver::resolveTargetURL(const BridgeCall& call) const {
    Url url = resolveSingleURL(call);
    checkTarget(url, *call.stringOption("path"));
    return url;
}

void FilesystemLocationResolver::checkTarget(const Url& url, const std::string& optionText) const {
    if (service->namesReservedItem(url)) throw FilesystemError::invalidPath(optionText);
}

std::pair<Url, Url> FilesystemLocationResolver::resolveSourceAndDestination(const BridgeCall& call) const {
    auto from = call.stringOption("from");
    auto to = call.stringOption("to");
    // Both options are checked before either is resolved, so a missing "to" rejects without
    // touching the library.
    if (!from || !to) throw FilesystemError::invalidInput(methodOf(call));
    const ZPHFILESearchPath fromSearchPath = searchPathOption(call);
    const ZPHFILESearchPath toSearchPath = searchPathOption(call, fromSearchPath);
    // The source is resolved first, so an unresolvable "from" is reported ahead of a bad "to".
    Url source = resolveURL(*from, fromSearchPath);
    return {std::move(source), resolveURL(*to, toSearchPath)};
}

// MARK: - Plugin

FilesystemPlugin::FilesystemPlugin() : pluginMethods(methodEntries(methodTable())) {}

FilesystemPlugin::FilesystemPlugin(BridgeHost* host, std::string pluginId, std::string pluginName)
    : BridgePlugin(host, std::move(pluginId), std::move(pluginName)), pluginMethods(methodEntries(methodTable())) {}

bool FilesystemPlugin::invokeMethod(const std::string& name, const CallPtr& call) {
    return invokeFromTable(*this, methodTable(), name, call);
}

void FilesystemPlugin::load() {
    // Each call replaces the service under the lock.
    std::lock_guard lock(serviceMutex_);
    fileService = std::make_shared<ZPHFILEManager>();
}

std::shared_ptr<const ZPHFILEService> FilesystemPlugin::getService() {
    {
        std::lock_guard lock(serviceMutex_);
        // The lock ends before load because load locks the same std::mutex, which is not
        // recursive; two threads may both load, and the later one replaces the first's service.
        if (fileService) return fileService;
    }
    load();
    std::lock_guard lock(serviceMutex_);
    if (!fileService) throw FilesystemError::bridgeNotInitialised();
    return fileService;
}

template <class Build>
void FilesystemPlugin::perform(const CallPtr& call, Build build) {
    std::shared_ptr<const ZPHFILEService> service;
    std::optional<FilesystemOperation> operation;
    try {
        service = getService();
        // build runs inside the try so that resolution errors reject here; only FilesystemError is
        // caught, and other exceptions leave perform.
        operation = FilesystemOperation{build(FilesystemLocationResolver{service})};
    } catch (const FilesystemError& error) {
        rejectWithError(call, error);
        return;
    }
    // The executor is a temporary, destroyed once the statement ends, which drops its
    // subscriptions after a chunked read has answered within subscribe.
    FilesystemOperationExecutor(std::move(service)).execute(*operation, call);
}

void FilesystemPlugin::readFile(const CallPtr& call) {
    const ZPHFILEEncoding encoding = encodingOption(*call);
    const std::int64_t offset = call->intOption("offset", 0);
    // The length is -1 when absent; the offset and length are passed to the library unchanged.
    const std::int64_t length = call->intOption("length", -1);
    perform(call, [&](const FilesystemLocationResolver& resolver) {
        return FilesystemOperation::ReadFile{resolver.resolveSingleURL(*call), encoding, offset, length};
    });
}

void FilesystemPlugin::readFileInChunks(const CallPtr& call) {
    const ZPHFILEEncoding encoding = encodingOption(*call);
    const auto chunkSize = call->intOption("chunkSize");
    const std::int64_t offset = call->intOption("offset", 0);
    const std::int64_t length = call->intOption("length", -1);
    // A missing chunkSize rejects before the service is fetched or any path is resolved.
    if (!chunkSize) {
        rejectWithError(call, FilesystemError::invalidInput(methodOf(*call)));
        return;
    }
    perform(call, [&](const FilesystemLocationResolver& resolver) {
        return FilesystemOperation::ReadFileInChunks{resolver.resolveSingleURL(*call), encoding, *chunkSize, offset,
                                                     length};
    });
}

void FilesystemPlugin::writeOrAppend(const CallPtr& call, bool append) {
    auto data = dataOption(*call);
    const bool recursive = call->boolOption("recursive", false);
    // An absent "data" and one that fails to decode give the same invalidInput.
    if (!data) {
        rejectWithError(call, FilesystemError::invalidInput(methodOf(*call)));
        return;
    }
    // The return type is stated explicitly because the two branches return different variant
    // alternatives.
    perform(call, [&](const FilesystemLocationResolver& resolver) -> FilesystemOperation::Case {
        Url url = resolver.resolveTargetURL(*call);
        if (append) return FilesystemOperation::Append{std::move(url), std::move(*data), recursive};
        return FilesystemOperation::Write{std::move(url), std::move(*data), recursive};
    });
}

void FilesystemPlugin::writeFile(const CallPtr& call) { writeOrAppend(call, false); }

void FilesystemPlugin::appendFile(const CallPtr& call) { writeOrAppend(call, true); }

void FilesystemPlugin::deleteFile(const CallPtr& call) {
    perform(call, [&](const FilesystemLocationResolver& resolver) {
        // The link itself is removed rather than its target, and an app folder itself is refused.
        return FilesystemOperation::Delete{resolver.resolveRemovableURL(*call, FilesystemLocationResolver::LastLink::kept)};
    });
}

void FilesystemPlugin::mkdir(const CallPtr& call) {
    const bool recursive = call->boolOption("recursive", false);
    perform(call, [&](const FilesystemLocationResolver& resolver) {
        // mkdir goes through resolveTargetURL, so a reserved temporary name is refused before the
        // directory is created.
        return FilesystemOperation::Mkdir{resolver.resolveTargetURL(*call), recursive};
    });
}

void FilesystemPlugin::rmdir(const CallPtr& call) {
    const bool recursive = call->boolOption("recursive", false);
    perform(call, [&](const FilesystemLocationResolver& resolver) {
        return FilesystemOperation::Rmdir{resolver.resolveRemovableURL(*call), recursive};
    });
}

void FilesystemPlugin::readdir(const CallPtr& call) {
    perform(call, [&](const FilesystemLocationResolver& resolver) {
        return FilesystemOperation::Readdir{resolver.resolveSingleURL(*call)};
    });
}

void FilesystemPlugin::getUri(const CallPtr& call) {
    perform(call, [&](const FilesystemLocationResolver& resolver) {
        return FilesystemOperation::GetUri{resolver.resolveSingleURL(*call)};
    });
}

void FilesystemPlugin::stat(const CallPtr& call) {
    perform(call, [&](const FilesystemLocationResolver& resolver) {
        return FilesystemOperation::Stat{resolver.resolveSingleURL(*call)};
    });
}

void FilesystemPlugin::rename(const CallPtr& call) {
    perform(call, [&](const FilesystemLocationResolver& resolver) {
        auto [source, destination] = resolver.resolveSourceAndDestination(*call);
        // An app folder itself is neither moved nor replaced.
        if (resolver.service->isAppFolder(source)) throw FilesystemError::invalidPath(*call->stringOption("from"));
        // Checks run in order (source app folder, destination app folder, then reserved name), and
        // each error quotes the option that failed.
        if (resolver.service->isAppFolder(destination)) throw FilesystemError::invalidPath(*call->stringOption("to"));
        resolver.checkTarget(destination, *call->stringOption("to"));
        return FilesystemOperation::Rename{std::move(source), std::move(destination)};
    });
}

void FilesystemPlugin::copy(const CallPtr& call) {
    perform(call, [&](const FilesystemLocationResolver& resolver) {
        auto [source, destination] = resolver.resolveSourceAndDestination(*call);
        // Copy refuses only a reserved destination name; an app folder is accepted as either
        // source or destination.
        resolver.checkTarget(destination, *call->stringOption("to"));
        return FilesystemOperation::Copy{std::move(source), std::move(destination)};
    });
}

void FilesystemPlugin::checkPermissions(const CallPtr& call) {
    call->setKeepOpen(false);
    // No check is made; both permission methods answer granted.
    call->resolve({{"publicStorage", "granted"}});
}

void FilesystemPlugin::requestPermissions(const CallPtr& call) {
    call->setKeepOpen(false);
    call->resolve({{"publicStorage", "granted"}});
}

void FilesystemPlugin::downloadFile(const CallPtr& call) {
    const auto url = call->stringOption("url");
    if (!url) {
        // This rejection carries a plain message and no QV-PLUG-FILE code.
        call->reject("Must provide a URL");
        return;
    }
    // The download's thread sends these; the plugin waits for it before it goes (legacyImplementation).
    auto emitter = [self = weakSelf_.handle(), url = *url](std::int64_t bytes, std::int64_t contentLength) {
        // Once the plugin is gone the lock yields null and the progress event is dropped.
        if (auto* plugin = self.lock()) {
            plugin->emitEvent("progress", BridgeObject{{"url", url}, {"bytes", bytes}, {"contentLength", contentLength}});
        }
    };
    try {
        // Without a host, the download receives no app settings.
        legacyImplementation->downloadFile(call, std::move(emitter), host() ? &host()->appSettings() : nullptr);
    } catch (const std::exception& error) {
        // Only std::exception is caught; its message is sent with no code.
        call->reject(errorMessage(error));
    }
}
