// The one door through which database files are replaced or removed while
// connections may be open on them. Whoever changes files names them and the
// change; the gate (the connection manager's) runs the change while no
// connection can open, after refusing when some other connection has one of
// the files open: a replaced file would leave that connection on the old
// one, or parted from its journal.
#pragma once

#include "plugins/sqlite/engine/EngineError.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

enum class FilePlacementErrorCase { fileInUse };

struct FilePlacementErrorTraits {
    using Case = FilePlacementErrorCase;
    static constexpr std::string_view typeName = "FilePlacementError";
    static constexpr std::string_view caseNames[] = {"fileInUse"};
};

// fileInUse: "Cannot <verb> <name>: a connection to it is open".
using FilePlacementError = EngineError<FilePlacementErrorTraits>;

// A file about to change, and what happens to it ("overwrite", "delete", ...).
struct FileChange {
    std::filesystem::path file;
    std::string verb;
};

// Runs `change` for the files, or throws FilePlacementError without running it.
using PlacementGate = std::function<void(const std::vector<FileChange>& files, const std::function<void()>& change)>;

// The gate when no connection can be open (tests, the engine on its own).
inline void ungated(const std::vector<FileChange>&, const std::function<void()>& change) { change(); }
