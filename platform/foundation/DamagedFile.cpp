/*
 * Names the ".damaged" copy of a stored file and makes it by renaming the file beside itself.
 */
#include "platform/foundation/DamagedFile.h"

namespace fs = std::filesystem;

namespace damaged_file {

fs::path keptCopy(const fs::path& file) { return file.parent_path() / (file.filename().string() + ".damaged"); }

std::optional<std::string> keepAside(const fs::path& file, FileSystem& files) {
    std::error_code error;
    files.rename(file, keptCopy(file), error);
    // A missing file counts as success. Any other rename error returns its message.
    if (!error || error == std::errc::no_such_file_or_directory) return std::nullopt;
    return error.message();
}

}  // namespace damaged_file
