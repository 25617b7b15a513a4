#pragma once
// The program's own temporary files: what it writes before putting it in
// place (atomic writes, staged copies, download bodies). Each is named
//
//   ".pellora." + label + ".part-" + XXXXXX
//
// where the label is the final name cut to its first 32 bytes (never inside
// a UTF-8 character) and XXXXXX six letters or digits. The name is at most
// 53 bytes whatever the final name's length, so every name the file system
// takes can be written; the label only tells a reader whose file it was.
//
// A leftover is a temporary a stopped program did not remove. Start-up
// removes them from the folders where they are made (removeLeftovers);
// nothing of another name is ever removed. The form is one of the program's
// reserved names (ReservedNames.h), which the web application may not give
// to a file or folder it makes, so no sweep ever takes one of its files.
//
// Where a temporary's own file system is not the target's, it sits in a
// staging folder (StagingFolder.h).

#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "platform/foundation/FileSystem.h"

namespace TemporaryFiles {

// A new temporary in the folder for a file to be named `finalName`, opened
// as createNew; its path in `created`. nullptr with the error on failure.
std::unique_ptr<File> create(FileSystem& files, const std::filesystem::path& folder, std::string_view finalName,
                             std::filesystem::path& created, std::error_code& error,
                             std::filesystem::perms permissions = ownerOnlyFilePermissions);

// A temporary name in the folder that nothing uses (made and removed again),
// for an item a later call creates there (a copy); empty with the error on failure.
std::filesystem::path unusedName(FileSystem& files, const std::filesystem::path& folder, std::string_view finalName,
                                 std::error_code& error);

// Removes every entry of the folder (not below it) named as a temporary:
// files, links (never what they lead to) and staged folder copies with what
// they hold; then syncs the folder. Best-effort: what cannot be removed
// stays, a missing folder is no error. The number of entries removed.
std::size_t removeLeftovers(FileSystem& files, const std::filesystem::path& folder);

}  // namespace TemporaryFiles
