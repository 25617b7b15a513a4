/*
 * Reads and writes the application domain's JSON file through the current FileSystem. load gives
 * an empty domain with no damage for a missing file, and an empty domain with a reason for a file
 * that can't be read, isn't JSON, isn't an object or nests too deeply. save turns the domain into
 * two-space-indented text with a trailing newline, creates missing folders, then hands the text to
 * writeFileAtomically, returning the error's message or nothing.
 */
#include "platform/foundation/UserDefaultsFile.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "platform/foundation/AtomicFileWriter.h"
#include "platform/foundation/FileSystem.h"
#include "platform/values/BridgeJson.h"
#include "platform/values/JsonNesting.h"

namespace fs = std::filesystem;

namespace user_defaults_file {

namespace {

// Creates the missing folders down to `folder` and makes each new name durable.
std::error_code createFoldersDurably(FileSystem& files, const fs::path& folder) {
    std::error_code error;
    // Recursion stops at an empty path or the first folder that exists; for a/b/c where only a
    // exists, it creates a/b and then a/b/c, syncing a and then a/b.
    if (folder.empty() || files.status(folder, error).exists() || error) return error;
    if (auto failure = createFoldersDurably(files, folder.parent_path())) return failure;
    files.createDirectory(folder, error);
    // A folder that appears between the status check and this call counts as made.
    if (error && error != std::errc::file_exists) return error;
    // A relative one-part path has an empty parent, so the current folder is synced instead.
    files.syncFolder(folder.parent_path().empty() ? fs::path(".") : folder.parent_path(), error);
    return error;
}

}  // namespace

Loaded load(const fs::path& file) {
    auto files = FileSystem::current();
    std::error_code error;
    const auto status = files->status(file, error);
    // A status error falls through to the read-error return below.
    if (!error && !status.exists()) return {};
    std::string text;
    if (!error) text = files->readFile(file, error);
    if (error) return {{}, "cannot be read (" + error.message() + ")"};
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) return {{}, "is not JSON"};
    if (!json.is_object()) return {{}, "is not a JSON object"};
    if (jsonNestsDeeperThan(text)) return {{}, "nests too deeply"};
    return {*fromJson(json).getObject(), std::nullopt};
}

std::optional<std::string> save(const fs::path& file, const BridgeObject& domain) {
    std::string text;
    try {
        text = toJson(BridgeValue(domain)).dump(2) + "\n";
    } catch (const nlohmann::json::exception& failure) {  // a text that is no UTF-8
        return std::string("a value cannot be written as JSON (") + failure.what() + ")";
    }
    auto files = FileSystem::current();
    auto error = createFoldersDurably(*files, file.parent_path());
    // The write runs only once every folder exists, and shares the same error.
    if (!error) writeFileAtomically(file, text, error, {}, files);
    if (error) return error.message();
    return std::nullopt;
}

}  // namespace user_defaults_file
