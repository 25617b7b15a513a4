#include "platform/launch/ApplicationMainStartup.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/launch/MadeByStartup.h"
#include "platform/values/BridgeJson.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/AtomicFileWriter.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/StagingFolder.h"
#include "platform/foundation/TemporaryFiles.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/FileKeychain.h"
#include "platform/values/JsonNesting.h"
#include "platform/values/JsonParseFault.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kConfigurationFile = "pellora.config.json";
constexpr const char* kInfoFile = "Info.json";
// More than any configuration needs; an endless source (a device, a pipe) stops here.
constexpr std::size_t kLargestConfiguration = std::size_t{64} << 20;

StartupError configurationError(const fs::path& path, const std::string& problem) {
    return StartupError("the configuration " + path.string() + " " + problem, 2);
}

// The file's text, read up to kLargestConfiguration; a pipe or a device is
// read as a file is. Throws StartupError (exit 2) for a file that can't be
// read, holds a NUL byte (the parser would stop there and take the text
// before it) or is larger, which is read no further.
std::string readConfigurationText(const fs::path& path) {
    std::error_code ignored;
    // A folder opens like a file and then reads as empty text.
    if (fs::is_directory(path, ignored)) throw configurationError(path, std::string("can't be read: ") + std::strerror(EISDIR));
    std::ifstream in(path, std::ios::binary);
    if (!in) throw configurationError(path, std::string("can't be read: ") + std::strerror(errno));
    std::string text;
    std::array<char, 65536> buffer{};
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(in.gcount()));
        if (const auto nul = chunk.find('\0'); nul != std::string_view::npos)
            throw configurationError(path, "holds a NUL byte at byte " + std::to_string(text.size() + nul + 1));
        if (text.size() + chunk.size() > kLargestConfiguration)
            throw configurationError(path, "is larger than " + std::to_string(kLargestConfiguration >> 20) + " MiB");
        text.append(chunk);
    }
    if (in.bad()) throw configurationError(path, std::string("can't be read: ") + std::strerror(errno));
    return text;
}

bool bundleIsComplete(const fs::path& bundle) {
    std::error_code ignored;
    return fs::exists(bundle / kInfoFile, ignored) && fs::exists(bundle / kConfigurationFile, ignored);
}

// Puts a copy of `bytes` (the file's bytes and `permissions`) at `target`
// only whole: written under a temporary name of the program's own in
// `staging` (the bundle's top folder, which the start-up sweeps), synced, and
// given the target's name in one step that never replaces what someone else
// put there meanwhile (false then). Throws fs::filesystem_error naming the
// path where it stopped; the temporary is gone by then.
bool placeWholeCopy(const std::shared_ptr<FileSystem>& files, const fs::path& bytes, fs::perms permissions,
                    const fs::path& target, const fs::path& staging) {
    std::error_code error;
    const auto source = files->open(bytes, OpenMode::read, error);
    if (!source) throw fs::filesystem_error("copy", bytes, error);
    try {
        AtomicFileWriter copy(target, {.replaceExisting = false, .stagingFolder = staging}, files);
        std::array<char, 65536> buffer{};
        while (const std::size_t count = source->read(buffer, error)) copy.write(buffer.data(), count);
        if (error) throw fs::filesystem_error("copy", bytes, error);
        copy.close();
        files->setPermissions(copy.temporaryPath(), permissions, error);
        if (error) throw fs::filesystem_error("copy", target, error);
        copy.commit();
    } catch (const fs::filesystem_error&) {
        throw;
    } catch (const std::system_error& failure) {
        if (failure.code() == std::errc::file_exists) return false;
        throw fs::filesystem_error("copy", target, failure.code());
    }
    return true;
}

// Copies every file of `from` that `to` lacks, each put in place whole
// (placeWholeCopy), keeping the files already there (a link there counts as
// a file), and records each folder and file it makes. Throws
// fs::filesystem_error naming the path where it stopped.
void copyMissingFiles(const std::shared_ptr<FileSystem>& files, const fs::path& from, const fs::path& to,
                      const fs::path& staging, MadeByStartup& made) {
    std::error_code error;
    const auto fail = [&](const fs::path& where) { throw fs::filesystem_error("copy", where, error); };
    std::vector<fs::path> folders;
    files->createDirectories(to, error, folders);
    made.addFolders(folders);
    if (error) fail(to);
    const std::vector<std::string> names = files->list(from, error);
    if (error) fail(from);
    for (const std::string& name : names) {
        const fs::path source = from / name, target = to / name;
        FileStatus item = files->linkStatus(source, error);
        if (error) fail(source);
        if (item.isDirectory()) {
            copyMissingFiles(files, source, target, staging, made);
            continue;
        }
        // A link in the default bundle gives the target its file's bytes (a linked folder is left out).
        fs::path bytes = source;
        if (item.type == FileType::symlink) {
            bytes = fs::canonical(source, error);
            if (!error) item = files->status(bytes, error);
            if (error || !item.isRegular()) continue;
        } else if (!item.isRegular()) {
            continue;
        }
        const bool taken = files->linkStatus(target, error).exists();
        if (error) fail(target);
        // A name someone else took meanwhile is not ours.
        if (!taken && placeWholeCopy(files, bytes, item.permissions, target, staging)) made.addFile(target);
    }
}

// The lock, in a system folder made (owner-only) for it first, recording
// what it makes; nothing when that folder can't be made (`problem` says why).
// Throws what DeviceRootLock throws.
std::optional<DeviceRootLock> lockDeviceRoot(FileSystem& files, const AppContainer& container, MadeByStartup& made,
                                             std::string& problem) {
    std::error_code error;
    std::vector<fs::path> folders;
    files.createDirectories(container.systemFolder(), error, folders);
    made.addFolders(folders);
    if (!error) made.restrictToOwner(files, container.systemFolder(), error);
    if (error) {
        problem = error.message() + " (" + container.systemFolder().string() + ")";
        return std::nullopt;
    }
    DeviceRootLock lock(deviceLockFile(container));
    if (lock.createdFile()) made.addFile(deviceLockFile(container));
    return lock;
}

}  // namespace

BridgeObject readConfiguration(const fs::path& path) {
    const std::string text = readConfigurationText(path);
    nlohmann::json json;
    try {
        // The fault names the place, never the text: a configuration can hold passphrases.
        json = parseJson(text);
    } catch (const JsonParseError& error) {
        throw configurationError(path, std::string("does not parse at ") + error.what());
    }
    if (!json.is_object()) throw configurationError(path, "is not a JSON object");
    if (jsonNestsDeeperThan(text))
        throw configurationError(path, "nests deeper than " + std::to_string(kDeepestJsonNesting) + " levels");
    for (const char* section : {"app", "plugins"})
        if (json.contains(section) && !json[section].is_object())
            throw configurationError(path, std::string("has \"") + section + "\" that is not an object");
    if (json.contains("plugins"))
        for (const auto& [name, settings] : json["plugins"].items())
            if (!settings.is_object() && !settings.is_null())
                throw configurationError(path, "has \"plugins\" entry \"" + name + "\" that is not an object");
    return std::move(*fromJson(json).getObject());
}

StartupPlan planStartup(const LaunchOptions& options, const fs::path& defaultBundle) {
    StartupPlan plan;
    plan.root = fs::absolute(options.root).lexically_normal();
    const fs::path deviceBundle = AppContainer(plan.root).bundleResourcesFolder();
    std::error_code ignored;
    if (fs::is_directory(defaultBundle, ignored)) plan.defaultBundle = defaultBundle;
    else if (!bundleIsComplete(deviceBundle))
        throw StartupError("the default bundle " + defaultBundle.string() + " is missing", 1);

    fs::path configuration = deviceBundle / kConfigurationFile;
    if (options.config) configuration = *options.config;
    else if (!fs::exists(configuration, ignored) && plan.defaultBundle) configuration = *plan.defaultBundle / kConfigurationFile;
    plan.configuration = readConfiguration(configuration);
    return plan;
}

DeviceRootLock prepareDevice(const StartupPlan& plan) {
    const auto files = FileSystem::current();
    const AppContainer container(plan.root);
    MadeByStartup made;
    std::optional<DeviceRootLock> lock;
    std::string problem;
    try {
        lock = lockDeviceRoot(*files, container, made, problem);
        if (lock) {
            std::error_code error;
            std::vector<fs::path> folders;
            bool prepared = container.createFolders(error, folders);
            made.addFolders(folders);
            for (const fs::path& folder : container.ownerOnlyFolders()) {
                if (!prepared) break;
                made.restrictToOwner(*files, folder, error);
                prepared = !error;
            }
            if (!prepared) problem = error.message();
            else if (plan.defaultBundle)
                copyMissingFiles(files, *plan.defaultBundle, container.bundleResourcesFolder(),
                                 container.bundleResourcesFolder(), made);
        }
    } catch (const DeviceRootLock::Busy& busy) {
        // The root is the other program's: nothing here is ours to remove.
        std::string holder = busy.holder ? " (pid " + std::to_string(*busy.holder) + ")" : "";
        throw StartupError("the device root " + plan.root.string() + " is in use by another program" + holder, 1);
    } catch (const fs::filesystem_error& failure) {
        problem = failure.code().message() + " (" + failure.path1().string() + ")";
    } catch (const std::system_error& failure) {
        problem = failure.what();
    }
    if (problem.empty()) {
        removeTemporaryLeftovers(container);
        return std::move(*lock);
    }
    // Taken back while the lock still keeps other programs off the root.
    made.takeBack(*files);
    lock.reset();
    throw StartupError("cannot prepare the device root " + plan.root.string() + ": " + problem, 1);
}

fs::path deviceLockFile(const AppContainer& container) { return container.systemFolder() / "program.lock"; }

fs::path cookieStoreFile(const AppContainer& container) { return container.systemFolder() / "cookies" / "cookies.txt"; }

std::vector<fs::path> temporaryFileFolders(const AppContainer& container) {
    return {container.temporaryFolder(), UserDefaults::standardFile(container).parent_path(),
            FileKeychain::keychainFolder(container.root()), cookieStoreFile(container).parent_path(),
            container.systemFolder(), container.bundleResourcesFolder()};
}

void removeTemporaryLeftovers(const AppContainer& container) {
    const auto files = FileSystem::current();
    for (const fs::path& folder : temporaryFileFolders(container)) TemporaryFiles::removeLeftovers(*files, folder);
    StagingFolder::removeLeftovers(*files, container);
}
