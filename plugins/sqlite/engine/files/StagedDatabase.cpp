/*
 * Makes working copies of database files and puts them in place. A factory fills an atomic writer
 * staged beside the target (a copy or nothing) and closes it, and SQLite then works on its
 * temporary. commit() places it either through the writer's own database commit or, when the
 * target has companions, through a DatabaseReplacement that adopts the temporary. Until committed_
 * is set, the destructor removes the temporary and its leftovers.
 */
#include "plugins/sqlite/engine/files/StagedDatabase.h"

#include <array>
#include <system_error>

#include "plugins/sqlite/engine/files/DatabaseFileNames.h"
#include "plugins/sqlite/engine/files/DatabaseReplacement.h"

namespace fs = std::filesystem;

// Copies in 64 KiB chunks until a read returns zero bytes. A read error throws with the file's
// name, and the partly written writer is left to its owner to drop.
void copyFileInto(AtomicFileWriter& writer, const fs::path& source) {
    std::error_code error;
    auto file = FileSystem::current()->open(source, OpenMode::read, error);
    if (!file) throw std::system_error(error, "reading " + source.filename().string());
    std::array<char, 65536> buffer{};
    for (;;) {
        const std::size_t count = file->read(buffer, error);
        if (error) throw std::system_error(error, "reading " + source.filename().string());
        if (count == 0) return;
        writer.write(buffer.data(), count);
    }
}

StagedDatabase StagedDatabase::copyOf(const fs::path& file) {
    std::error_code error;
    const FileStatus status = FileSystem::current()->status(file, error);
    if (error) throw std::system_error(error, "reading " + file.filename().string());
    // A directory or any other non-regular file is reported as missing (ENOENT) rather than
    // copied.
    if (!status.isRegular()) {
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                "reading " + file.filename().string());
    }
    AtomicFileWriter writer(file, AtomicWriteOptions{.permissions = status.permissions, .requireDurableName = true});
    copyFileInto(writer, file);
    writer.close();
    return StagedDatabase(std::move(writer), true);
}

StagedDatabase StagedDatabase::empty(const fs::path& file) {
    AtomicFileWriter writer(file, AtomicWriteOptions{.requireDurableName = true});
    writer.close();
    return StagedDatabase(std::move(writer), true);
}

StagedDatabase StagedDatabase::emptyForNewFile(const fs::path& file) {
    AtomicFileWriter writer(file, AtomicWriteOptions{.replaceExisting = false, .requireDurableName = true});
    writer.close();
    // false marks a new file, so commit refuses once anything stands at the target.
    return StagedDatabase(std::move(writer), false);
}

StagedDatabase::~StagedDatabase() {
    // A moved-from object has committed_ set, so only one owner cleans up.
    if (committed_) return;
    std::error_code ignored;
    DatabaseFileNames::removeLeftovers(writer_.temporaryPath(), ignored);
}

void StagedDatabase::commit() {
    std::error_code error;
    // Companions at a taken name are the other file's: never removed for a new one.
    if (!replaces_ && FileSystem::current()->linkStatus(writer_.target(), error).exists()) {
        throw std::system_error(std::make_error_code(std::errc::file_exists),
                                "placing " + target().filename().string());
    }
    if (error) throw std::system_error(error, "placing " + target().filename().string());
    // The old companions would pair with the new contents, so they go through a replacement that
    // records the change before touching them.
    if (replaces_ && !DatabaseFileNames::companionsOf(target()).empty()) {
        replaceWithCompanions();
    } else {
        DatabaseFileNames::commitReplacingDatabase(writer_);
    }
    committed_ = true;
    // The error is not checked, so a failed cleanup never fails a commit already done.
    DatabaseFileNames::removeLeftovers(writer_.temporaryPath(), error);
}

void StagedDatabase::replaceWithCompanions() {
    const fs::path staged = writer_.temporaryPath();
    DatabaseReplacement replacement(DatabaseFileNames::folderOf(target()));
    replacement.adopt(staged, target());
    try {
        replacement.carryOut();
    } catch (const std::system_error&) {
        // Recorded: the start-up sweep puts it in place; the working copy is the record's now.
        if (replacement.recorded()) {
            committed_ = true;
            (void)writer_.release();
        }
        // Not recorded: committed_ stays false and the destructor drops the working copy.
        throw;
    }
    (void)writer_.release();
}
