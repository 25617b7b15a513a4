#pragma once
// The camera's temporary JPEG files: "photo-" + number + ".jpg" in a folder.
//
// A name is reserved by creating the file exclusively (a new file, EEXIST
// when taken); a taken name asks for the next number. The data is then
// written beside it, synced and renamed onto the reserved name
// (AtomicFileWriter), so a reader finds an empty file or the whole photo,
// never a part, and two writers never get the same name. Every file goes
// through FileSystem::current().

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Writes `data` to a new numbered file in `folder`. `nextNumber` is called
// once for every name tried. Nothing on failure, and nothing left behind.
std::optional<std::filesystem::path> writeNumberedPhoto(const std::filesystem::path& folder,
                                                        const std::vector<std::uint8_t>& data,
                                                        const std::function<std::int64_t()>& nextNumber);

std::string numberedPhotoName(std::int64_t number);
