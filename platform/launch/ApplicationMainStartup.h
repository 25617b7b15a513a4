#pragma once
// The start-up steps before the application runs: everything that can fail
// is checked before the device root is touched, and a start-up that fails
// while preparing the root takes back what it made there, so it changes
// nothing that was there before.
//
// The device's bundle comes from the program's default bundle (a folder
// installed beside the program: Info.json, pellora.config.json): on every
// start each of its files that the device's bundle lacks is copied in, and
// files already there are kept. A copy takes its name only whole (written
// under a temporary name and synced first), so a start stopped part-way, by
// a kill or a power cut, leaves no part of a file for a later start to keep.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/launch/ApplicationMainOptions.h"
#include "platform/launch/DeviceRootLock.h"
#include "platform/values/BridgeValue.h"
#include "platform/foundation/AppContainer.h"

struct StartupError : std::runtime_error {
    StartupError(const std::string& message, int exitCode) : std::runtime_error(message), exitCode(exitCode) {}
    int exitCode;
};

struct StartupPlan {
    std::filesystem::path root;                          // absolute
    std::optional<std::filesystem::path> defaultBundle;  // nothing when the device's bundle needs none
    BridgeObject configuration;
};

// Reads the configuration and finds the default bundle; touches nothing.
// Throws StartupError (exit 2 for a configuration that can't be used, 1 for
// a missing default bundle).
StartupPlan planStartup(const LaunchOptions& options, const std::filesystem::path& defaultBundle);

// Reads a runtime configuration file (a pipe or a device too): a JSON object
// whose "app" and "plugins" members, when present, are objects. Throws
// StartupError (exit 2) naming the file and, for text that does not parse,
// the byte where it fails; also for a NUL byte anywhere in it, and for a file
// larger than 64 MiB, read no further than that.
BridgeObject readConfiguration(const std::filesystem::path& path);

// Takes the device root's lock (DeviceRootLock.h, in the system folder,
// which is made first), creates the device's folders and copies in the
// default bundle's missing files, then removes the temporary files a stopped
// run left (removeTemporaryLeftovers); returns the lock, to be held while the
// program runs. When another program holds the lock, throws StartupError
// (exit 1) naming the root and, where known, that program's id, and touches
// nothing more. On any other failure removes, while it still holds the
// lock, the files and folders this call created and nothing else
// (MadeByStartup.h: no link is followed or removed), and throws StartupError
// (exit 1).
DeviceRootLock prepareDevice(const StartupPlan& plan);

// The file whose lock makes one program the root's only one.
std::filesystem::path deviceLockFile(const AppContainer& container);

// The file the program keeps the web view's cookies in: outside the app's
// data folders, so the web application's file access cannot read it.
std::filesystem::path cookieStoreFile(const AppContainer& container);

// The folders the program writes its own temporary files in (TemporaryFiles.h):
// the app's temporary folder (file writes, copies, downloads, photos), the
// user defaults', the keychain's and the cookie store's folders, the system
// folder, and the top of the device's bundle (the default bundle's copies).
// The database folders are the database plugin's to clean.
std::vector<std::filesystem::path> temporaryFileFolders(const AppContainer& container);

// Removes the temporaries named by the program's pattern from those folders
// and from the staging folders (StagingFolder.h; best-effort); nothing else
// is touched.
void removeTemporaryLeftovers(const AppContainer& container);
