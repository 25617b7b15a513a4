/*
 * Implements the FileSystem helpers that are built from its virtual operations (whole-file reads
 * and writes, syncing, creating a chain of folders, creating a uniquely named file) and holds the
 * process's current file system. Each helper calls only the virtual operations on this, so an
 * installed fault-injecting file system sees every step and can fail any of them. The current one
 * is a shared pointer guarded by a mutex; when it is empty, current() falls back to the single
 * PosixFileSystem. ScopedCurrentFileSystem saves the current one and restores it when it is
 * destroyed, so nested scopes have to end in reverse order.
 */
#include "platform/foundation/FileSystem.h"

#include "platform/foundation/PosixFileSystem.h"

#include <array>
#include <cerrno>
#include <mutex>
#include <random>

namespace fs = std::filesystem;

namespace {

std::mutex currentMutex;  // guards currentFileSystem
// Empty until a test installs one; current() then answers posix().
std::shared_ptr<FileSystem> currentFileSystem;

constexpr int uniqueNameAttempts = 100;

// Each of the length characters is drawn uniformly from the 62 letters and digits, taken straight
// from std::random_device.
std::string randomName(std::size_t length) {
    static constexpr std::string_view characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    std::uniform_int_distribution<std::size_t> pick(0, characters.size() - 1);
    std::string name(length, ' ');
    for (char& c : name) c = characters[pick(source)];
    return name;
}

}  // namespace

bool FileSystem::exists(const fs::path& path, std::error_code& error) { return status(path, error).exists(); }

// An error from read or close throws away the bytes gathered so far and returns empty, so the
// caller never gets a partial file together with success.
std::string FileSystem::readFile(const fs::path& path, std::error_code& error) {
    auto file = open(path, OpenMode::read, error);
    if (!file) return {};
    std::string bytes;
    std::array<char, 65536> buffer{};
    while (const std::size_t count = file->read(buffer, error)) bytes.append(buffer.data(), count);
    if (error) return {};
    file->close(error);
    if (error) return {};
    return bytes;
}

// Opened as replace, so the old contents are cut to empty before the write; a failed write leaves
// the file partly written, and the File destructor closes it.
void FileSystem::writeFile(const fs::path& path, std::string_view bytes, std::error_code& error,
                           fs::perms permissions) {
    auto file = open(path, OpenMode::replace, error, permissions);
    if (!file) return;
    file->write(bytes, error);
    if (error) return;
    file->close(error);
}

void FileSystem::createDirectories(const fs::path& path, std::error_code& error, fs::perms permissions) {
    std::vector<fs::path> made;
    createDirectories(path, error, made, permissions);
}

void FileSystem::createDirectories(const fs::path& given, std::error_code& error, std::vector<fs::path>& made,
                                   fs::perms permissions) {
    // Normalizing and then dropping a trailing slash makes the recursion climb correctly: "a/b/"
    // becomes "a/b", whose parent is "a"; without this step parent_path() of "a/b/" would give
    // "a/b" again.
    fs::path path = given.lexically_normal();
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();  // "a/b/" is "a/b"
    const FileStatus found = status(path, error);
    if (error) return;
    if (found.isDirectory()) return;
    if (found.exists()) {
        error = std::make_error_code(std::errc::not_a_directory);
        return;
    }
    // Recursing before creating fills `made` outermost first. The check stops at a relative top
    // ("a" has an empty parent) and at the root, whose parent_path is itself.
    if (const fs::path parent = path.parent_path(); !parent.empty() && parent != path) {
        createDirectories(parent, error, made, permissions);
        if (error) return;
    }
    createDirectory(path, error, permissions);
    if (!error) {
        made.push_back(path);
        return;
    }
    // Made by someone else meanwhile.
    if (error == std::errc::file_exists && status(path, error).isDirectory()) error.clear();
}

// Syncs through a fresh read-mode handle, so the file must exist and be readable.
void FileSystem::syncFile(const fs::path& path, std::error_code& error) {
    auto file = open(path, OpenMode::read, error);
    if (!file) return;
    file->sync(error);
    if (error) return;
    file->close(error);
}

std::unique_ptr<File> FileSystem::createUniqueFile(const fs::path& folder, std::string_view prefix,
                                                  std::string_view suffix, fs::path& created, std::error_code& error,
                                                  fs::perms permissions) {
    // Up to 100 names are tried. Only EEXIST moves on to the next name; any other open failure
    // returns at once with that error. After 100 collisions the error is the last EEXIST.
    for (int attempt = 0; attempt < uniqueNameAttempts; ++attempt) {
        const fs::path candidate = folder / (std::string(prefix) + randomName(6) + std::string(suffix));
        if (auto file = open(candidate, OpenMode::createNew, error, permissions)) {
            created = candidate;
            return file;
        }
        if (error != std::errc::file_exists) return nullptr;
    }
    return nullptr;
}

std::shared_ptr<FileSystem> FileSystem::posix() {
    // A function-local static: one PosixFileSystem for the process, built on first use and shared
    // by every caller.
    static const std::shared_ptr<FileSystem> real = std::make_shared<PosixFileSystem>();
    return real;
}

std::shared_ptr<FileSystem> FileSystem::current() {
    std::lock_guard lock(currentMutex);
    return currentFileSystem ? currentFileSystem : posix();
}

void FileSystem::setCurrent(std::shared_ptr<FileSystem> fileSystem) {
    std::lock_guard lock(currentMutex);
    currentFileSystem = std::move(fileSystem);
}

// Saves what current() answers (posix() when nothing was installed), so the destructor puts back
// exactly that.
ScopedCurrentFileSystem::ScopedCurrentFileSystem(std::shared_ptr<FileSystem> fileSystem)
    : previous_(FileSystem::current()) {
    FileSystem::setCurrent(std::move(fileSystem));
}

ScopedCurrentFileSystem::~ScopedCurrentFileSystem() { FileSystem::setCurrent(std::move(previous_)); }
