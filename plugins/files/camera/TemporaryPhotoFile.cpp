/*
 * Writes photo bytes to a fresh numbered file. A name is first reserved by exclusive creation,
 * with a new number drawn from the caller for each taken name, and then the bytes are written
 * atomically onto it. On a failed write the reserved file is removed and nothing is returned.
 */
#include "plugins/files/camera/TemporaryPhotoFile.h"

#include <cerrno>
#include <string_view>

#include "platform/foundation/AtomicFileWriter.h"
#include "platform/foundation/FileSystem.h"

namespace {

// Names tried before giving up on a folder that keeps answering "taken".
constexpr int kMaxNameAttempts = 100000;

// Reserves the next free name; nothing when the folder refuses.
std::optional<std::filesystem::path> reserveName(FileSystem& files, const std::filesystem::path& folder,
                                                 const std::function<std::int64_t()>& nextNumber) {
    // At most kMaxNameAttempts numbers are drawn. Only "file exists" moves on to the next number;
    // any other open error gives up at once.
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        auto path = folder / numberedPhotoName(nextNumber());
        std::error_code error;
        auto reserved = files.open(path, OpenMode::createNew, error, ownerOnlyFilePermissions);
        if (reserved) return path;
        if (error != std::errc::file_exists) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::string numberedPhotoName(std::int64_t number) { return "photo-" + std::to_string(number) + ".jpg"; }

std::optional<std::filesystem::path> writeNumberedPhoto(const std::filesystem::path& folder,
                                                        const std::vector<std::uint8_t>& data,
                                                        const std::function<std::int64_t()>& nextNumber) {
    auto files = FileSystem::current();
    auto path = reserveName(*files, folder, nextNumber);
    if (!path) return std::nullopt;
    std::error_code error;
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    if (!writeFileAtomically(*path, bytes, error, {}, files)) {
        // Removes the empty reserved file so a failed write leaves the name free; the remove's own
        // error is not checked.
        files->remove(*path, error);
        return std::nullopt;
    }
    return path;
}
