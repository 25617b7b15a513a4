/*
 * Turns the arguments after the program name into a CommandLine, returning at the first help,
 * version or error, and builds the help text. Each argument is split at "=" only when it starts
 * with "--", then matched by name; a repeated option keeps its last value.
 */
#include "platform/launch/ApplicationMainOptions.h"

#include "PelloraBuildInfo.h"

namespace {

CommandLine usageError(std::string message) { return {CommandLine::Action::usageError, {}, std::move(message)}; }

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> inlineValue;
        // "--root=dev" gives name "--root" and value "dev"; "-h=x" is not split, so it is the
        // unknown option "-h=x".
        if (auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name.resize(equals);
        }
        auto value = [&]() -> std::optional<std::string> {
            // "--root=" counts as no value.
            if (inlineValue) return inlineValue->empty() ? std::nullopt : inlineValue;
            // The next argument is taken only when it exists, is not empty and doesn't start with
            // "--"; ["--root", "-h"] sets root to "-h".
            if (i + 1 >= arguments.size() || arguments[i + 1].empty() || arguments[i + 1].rfind("--", 0) == 0)
                return std::nullopt;
            return arguments[++i];
        };
        // Arguments after --help or --version go unchecked, but earlier ones already returned:
        // ["x", "--help"] is an unexpected-argument error.
        if (name == "--help" || name == "-h") return {CommandLine::Action::help, {}, {}};
        if (name == "--version") return {CommandLine::Action::version, {}, {}};
        if (name == "--root" || name == "--config") {
            auto given = value();
            if (!given) return usageError("option '" + name + "' needs a value");
            if (name == "--root") line.options.root = *given;
            else line.options.config = *given;
        } else if (name == "--manual-clock" && !inlineValue) {
            line.options.manualClock = true;
        } else if (name == "--manual-clock") {
            return usageError("option '--manual-clock' takes no value");
        } else if (name.rfind("-", 0) == 0) {
            return usageError("unknown option '" + name + "'");
        } else {
            return usageError("unexpected argument '" + name + "'");
        }
    }
    // No arguments give launch with the defaults of LaunchOptions.
    return line;
}

std::string usageText(const std::string& program) {
    return "usage: " + program + " [--root DIR] [--config FILE] [--manual-clock]\n"
           "       " + program + " --help | --version\n"
           "\n"
           "Serves the web application over standard input and output: JSON-RPC 2.0,\n"
           "one message per line, or \"Content-Length:\" header framing (detected from\n"
           "the first bytes; answers use the framing spoken). Log lines go to standard\n"
           "error. End of input ends the program.\n"
           "\n"
           "  --root DIR       the simulated device: bundle, app folders, keychain\n"
           "                   (default .pellora-device; created on first run)\n"
           "  --config FILE    the runtime configuration (default: the bundle's\n"
           "                   pellora.config.json)\n"
           "  --manual-clock   delayed timers wait for sim/advanceClock to move the clock\n"
           "  --help           this text\n"
           "  --version        the program's version\n"
           "\n"
           "Environment: PELLORA_LOG=quiet|info|debug (default info) sets what is logged.\n"
           "\n"
           "The reference (the transport, every plugin and every sim/ method) is\n"
           "docs/README.md in the source tree; `cmake --install` puts it in\n"
           "PREFIX/" + std::string(kDocsInstallDir) + " (" + kDocsInstallPrefix + "/" + kDocsInstallDir + " by default).\n";
}
