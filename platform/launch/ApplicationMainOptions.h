#pragma once
// The program's command line.
//
//   --root DIR       the simulated device (created on first run)
//   --config FILE    the runtime configuration (default: the bundle's pellora.config.json)
//   --manual-clock   the main queue runs on a clock that only sim/advanceClock moves
//   --help, --version
//
// A value may also follow its option after "=" (--root=DIR). A value that
// starts with "--" counts as missing (--root --config x names --root).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct LaunchOptions {
    std::filesystem::path root = ".pellora-device";
    std::optional<std::filesystem::path> config;
    bool manualClock = false;
};

struct CommandLine {
    enum class Action { launch, help, version, usageError };
    Action action = Action::launch;
    LaunchOptions options;
    std::string error;  // usageError: what is wrong, naming the option or argument
};

CommandLine parseCommandLine(const std::vector<std::string>& arguments);
// The --help text, naming the program `program`.
std::string usageText(const std::string& program);
