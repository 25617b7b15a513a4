#pragma once
// Where the program stages what one rename then puts in place in the app's
// data folders (a file's new contents, a copy, a download's body):
//
// - the app's temporary folder, when it is on the target folder's file
//   system;
// - otherwise a staging folder of the program's own, ".pellora.staging"
//   (owner-only, made when missing), on the target's file system: in the
//   highest of the home folder and the data folders that the target folder
//   reaches without leaving its file system, or, when that file system is
//   mounted below them all, at its top. Such a top is first recorded in the
//   device's system folder, so that the sweep finds it too.
//
// So a half-written file never shows beside its target, only the free space
// of the target's own file system counts, and a stopped program's leftover is
// found at the next start: in the temporary folder, or in a staging folder
// (removeLeftovers). Listings of the data folders leave staging folders out.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileSystem.h"

namespace StagingFolder {

// The folder for a target in `targetFolder` (an existing folder). A target
// folder outside the home folder, or one whose file system cannot be told,
// gets the temporary folder. Nothing with the error when a staging folder is
// needed and cannot be made (or something else has its name, or its top
// cannot be recorded).
std::optional<std::filesystem::path> forTarget(FileSystem& files, const AppContainer& container,
                                               const std::filesystem::path& targetFolder, std::error_code& error);

// Where staging folders can be without a record: in the home folder and in
// every data folder but the temporary one.
std::vector<std::filesystem::path> candidates(const AppContainer& container);

// The record of the file system tops that got a staging folder.
std::filesystem::path recordFile(const AppContainer& container);

// Removes the temporaries in every staging folder, the candidates' and the
// recorded ones (as TemporaryFiles does), then each staging folder left
// empty; the record then keeps the tops that are still folders in the home
// folder. Best-effort; the number of temporaries removed.
std::size_t removeLeftovers(FileSystem& files, const AppContainer& container);

}  // namespace StagingFolder
