// Builds ZIP archives for tests with the archive library's writing API.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

// One archive entry. Folders ignore content; symlinks and piped entries are written as files whose
// Unix mode writeZip then sets.
struct ZipFixtureEntry {
    // piped: a file whose recorded type is the pipe an archiver read it from.
    enum class Kind { file, folder, symlink, piped };
    std::string path;
    std::string content;  // a link's target for symlinks
    Kind kind = Kind::file;
};

// Each builder fills path, content and kind. zipFolder leaves content empty, since writeZip never
// reads it for folders.
inline ZipFixtureEntry zipFile(std::string path, std::string content) {
    return {std::move(path), std::move(content), ZipFixtureEntry::Kind::file};
}
inline ZipFixtureEntry zipPiped(std::string path, std::string content) {
    return {std::move(path), std::move(content), ZipFixtureEntry::Kind::piped};
}
inline ZipFixtureEntry zipFolder(std::string path) { return {std::move(path), "", ZipFixtureEntry::Kind::folder}; }
inline ZipFixtureEntry zipSymlink(std::string path, std::string target) {
    return {std::move(path), std::move(target), ZipFixtureEntry::Kind::symlink};
}

// Entries are stored uncompressed, so their bytes can be found and spoiled.
inline void writeZip(const std::filesystem::path& archivePath, const std::vector<ZipFixtureEntry>& entries) {
    int error = 0;
    // ZIP_TRUNCATE replaces an archive already at the path instead of adding to it. The library's
    // error code lands in error but is not reported.
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("zip_open failed");
    for (const auto& entry : entries) {
        if (entry.kind == ZipFixtureEntry::Kind::folder) {
            if (zip_dir_add(archive, entry.path.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
                zip_discard(archive);
                throw std::runtime_error("zip_dir_add failed");
            }
            continue;
        }
        // With freep 0 the buffer is neither copied nor freed. The bytes are read when zip_close
        // writes the archive, and entries stays alive until then.
        zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.path.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // On a failed add the caller still owns the source, so it is freed before the archive
            // is discarded.
            zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("zip_file_add failed");
        }
        const auto at = static_cast<zip_uint64_t>(index);
        // ZIP_CM_STORE keeps the content byte for byte, which is what spoilStoredBytes searches
        // for.
        zip_set_file_compression(archive, at, ZIP_CM_STORE, 0);
        if (entry.kind == ZipFixtureEntry::Kind::symlink || entry.kind == ZipFixtureEntry::Kind::piped) {
            // The Unix mode goes in the high 16 bits of the external attributes. S_IFLNK | 0777 is
            // 0xA1FF, stored as 0xA1FF0000; S_IFIFO | 0644 is 0x11A4.
            const mode_t mode = entry.kind == ZipFixtureEntry::Kind::symlink ? (S_IFLNK | 0777) : (S_IFIFO | 0644);
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(mode) << 16);
        }
    }
    // zip_close writes every entry. On failure the archive stays open and must be discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("zip_close failed");
    }
}

// Changes one byte of the first occurrence of a stored entry's content, so its
// CRC-32 no longer matches.
inline void spoilStoredBytes(const std::filesystem::path& archivePath, const std::string& content) {
    std::string bytes;
    {
        std::ifstream in(archivePath, std::ios::binary);
        // Reads the whole archive into memory.
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto at = bytes.find(content);
    if (at == std::string::npos) throw std::runtime_error("content not found in archive");
    // Flips bit 0x20 of the middle byte of the match and keeps the size. For "hello" at offset at,
    // byte at+2 changes from 'l' to 'L'.
    bytes[at + content.size() / 2] ^= 0x20;
    // Rewrites the archive in place, truncating the old content.
    std::ofstream out(archivePath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
