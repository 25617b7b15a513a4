#pragma once
// A working copy of a database file, made beside it under a hidden unique
// name (the atomic writer's), changed while the file itself stays as it
// was, then put in the file's place in one rename, or dropped with the
// journal files SQLite left beside it. A failure or a crash before the
// commit leaves the file as it was: the upgrade, the re-key, the in-place
// encryption and the import (into a new name or overwriting) all change
// a database this way.
// Every file operation goes through FileSystem::current().

#include <filesystem>
#include <string>
#include <utility>

#include "platform/foundation/AtomicFileWriter.h"

class StagedDatabase {
public:
    // A synced copy of the bytes and permissions of the file at `file`
    // (closed: no handle writes it meanwhile). Throws std::system_error.
    static StagedDatabase copyOf(const std::filesystem::path& file);
    // An empty working file for `file` (owner-only), which need not exist yet.
    // Throws std::system_error.
    static StagedDatabase empty(const std::filesystem::path& file);
    // An empty working file for a database `file` that does not exist yet and
    // must not be replaced: its commit fails (EEXIST) once something stands
    // at `file`. Throws std::system_error.
    static StagedDatabase emptyForNewFile(const std::filesystem::path& file);

    StagedDatabase(StagedDatabase&& other) noexcept
        : writer_(std::move(other.writer_)),
          replaces_(other.replaces_),
          committed_(std::exchange(other.committed_, true)) {}
    StagedDatabase& operator=(StagedDatabase&&) = delete;
    StagedDatabase(const StagedDatabase&) = delete;
    StagedDatabase& operator=(const StagedDatabase&) = delete;
    // Removes the working copy and its journal files unless committed.
    ~StagedDatabase();

    // Where SQLite opens the working copy.
    std::string path() const { return writer_.temporaryPath().string(); }
    const std::filesystem::path& target() const { return writer_.target(); }

    // Puts the working copy (closed by its last handle, which left its log
    // in it) in place of the file: one rename (one link for a new file), then
    // the folder is synced, so that a change reported done survives a power
    // cut; when the file has a log, journal or index (they belong to its old
    // contents), one replacement (DatabaseReplacement.h) that removes them
    // with the rename. What SQLite left beside the working copy goes last.
    // Throws std::system_error; the file is then as it was (its old
    // contents, or for a new file whatever took its name meanwhile,
    // untouched), or, when only a folder sync failed, already the new one,
    // which a power cut may still undo, or the replacement is recorded and
    // the start-up sweep finishes it.
    void commit();

private:
    void replaceWithCompanions();

    StagedDatabase(AtomicFileWriter writer, bool replaces) : writer_(std::move(writer)), replaces_(replaces) {}

    AtomicFileWriter writer_;
    bool replaces_ = true;
    bool committed_ = false;
};

// Writes the bytes of the file at `source` into the writer, read through the
// current FileSystem. Throws std::system_error.
void copyFileInto(AtomicFileWriter& writer, const std::filesystem::path& source);
