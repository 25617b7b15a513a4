#pragma once
// Files and folders in the app's storage for the web application: whole and
// chunked reads, writes and appends, folders, listings, attributes, URLs,
// renames and copies, the download, and the permission queries.
//
// The plugin reads a call's options, resolves its paths to URLs and builds
// one FilesystemOperation; a FilesystemOperationExecutor carries it out on
// the file manager library and answers. Every failure is a FilesystemError
// ("QV-PLUG-FILE-" codes). Calls run and are answered on the call thread,
// except downloadFile, whose download (LegacyFilesystemImplementation)
// answers on a thread of its own and rejects with the code "DOWNLOAD" or none.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/bridge/BridgePlugin.h"
#include "platform/bridge/WeakSelf.h"
#include "plugins/files/filesystem/FilesystemError.h"
#include "plugins/files/filesystem/FilesystemOperation.h"
#include "plugins/files/filesystem/LegacyFilesystemImplementation.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEInterfaces.h"

// Turns the path options of one call into URLs with the library service.
// Failures throw FilesystemError: invalidInput for a missing "path", "from"
// or "to", invalidPath (with the option's text) for a path that does not resolve.
struct FilesystemLocationResolver {
    // `kept`: a link at the end is the item itself, wherever it leads
    // (deleteFile removes the link, never its target).
    enum class LastLink { followed, kept };

    std::shared_ptr<const ZPHFILEService> service;

    Url resolveSingleURL(const BridgeCall& call, LastLink lastLink = LastLink::followed) const;
    std::pair<Url, Url> resolveSourceAndDestination(const BridgeCall& call) const;
    // As resolveSingleURL, refusing an app folder itself (invalidPath).
    Url resolveRemovableURL(const BridgeCall& call, LastLink lastLink = LastLink::followed) const;
    // As resolveSingleURL, for an item the call makes or writes: a name kept
    // for the program's temporaries is refused (invalidPath).
    Url resolveTargetURL(const BridgeCall& call) const;
    // Refuses (invalidPath with the option's text) a target URL whose path
    // has a name kept for the program's temporaries.
    void checkTarget(const Url& url, const std::string& optionText) const;
    Url resolveURL(const std::string& path, const ZPHFILESearchPath& searchPath,
                   LastLink lastLink = LastLink::followed) const;
};

// Option readers of the file methods.
ZPHFILEEncoding encodingOption(const BridgeCall& call);
ZPHFILESearchPath searchPathOption(const BridgeCall& call);
ZPHFILESearchPath searchPathOption(const BridgeCall& call, const ZPHFILESearchPath& fallback);
// "data" as text in the encoding, or without one the bytes of its Base64
// text or data URL; nothing when absent or not decodable.
std::optional<ZPHFILEEncodingValueMapper> dataOption(const BridgeCall& call);
// The folder type of a "directory" name ("DATA", "CACHE", ...), exact and case-sensitive.
std::optional<ZPHFILEDirectoryType> parseDirectory(const std::string& name);

class FilesystemPlugin final : public BridgePlugin {
public:
    FilesystemPlugin();
    FilesystemPlugin(BridgeHost* host, std::string pluginId, std::string pluginName);

    ExportedPlugin exportedPlugin() const override { return {identifier, jsName, pluginMethods}; }
    bool invokeMethod(const std::string& name, const CallPtr& call) override;
    void load() override;

    void readFile(const CallPtr& call);
    void readFileInChunks(const CallPtr& call);
    void writeFile(const CallPtr& call);
    void appendFile(const CallPtr& call);
    void deleteFile(const CallPtr& call);
    void mkdir(const CallPtr& call);
    void rmdir(const CallPtr& call);
    void readdir(const CallPtr& call);
    void getUri(const CallPtr& call);
    void stat(const CallPtr& call);
    void rename(const CallPtr& call);
    void copy(const CallPtr& call);
    void checkPermissions(const CallPtr& call);
    void requestPermissions(const CallPtr& call);
    void downloadFile(const CallPtr& call);

    const std::string identifier = "FilesystemPlugin";
    const std::string jsName = "Filesystem";
    const std::vector<PluginMethodEntry> pluginMethods;

private:
    // The service; runs the load step again while there is none (bridgeNotInitialised).
    std::shared_ptr<const ZPHFILEService> getService();
    // Steps 2 to 5 of every file method: the service, the URLs and the
    // operation (`build`), then the executor.
    template <class Build>
    void perform(const CallPtr& call, Build build);
    void writeOrAppend(const CallPtr& call, bool append);

    // Destroyed after weakSelf_: its running downloads end (and may still emit
    // through the base class) before the plugin's base goes.
    const std::unique_ptr<LegacyFilesystemImplementation> legacyImplementation =
        std::make_unique<LegacyFilesystemImplementation>();
    std::mutex serviceMutex_;  // guards fileService
    std::shared_ptr<const ZPHFILEService> fileService;
    WeakSelf<FilesystemPlugin> weakSelf_{this};
};
