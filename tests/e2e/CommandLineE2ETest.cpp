// The program's command line, configuration file and log switch, as a user meets them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "tests/support/ProgramHarness.h"

extern char** environ;

namespace {

// Waits for a spawned program to end (killing it after a minute): its exit
// code, or -1 when a signal ended it.
int exitCodeOf(pid_t pid) {
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd watched{ended, POLLIN, 0};
    if (ended >= 0 && poll(&watched, 1, 60000) != 1) kill(pid, SIGKILL);
    int status = 0;
    const bool exited = waitpid(pid, &status, 0) == pid && WIFEXITED(status);
    if (ended >= 0) close(ended);
    return exited ? WEXITSTATUS(status) : -1;
}

namespace fs = std::filesystem;

// Runs the program with its standard output's reading end closed before it
// starts and its standard input kept open: `input` is written, then the
// program must end by itself. The exit code is -1 when it ended by a signal,
// or when it was still running after a minute (then it is killed).
ProgramRun runWithClosedOutput(const std::vector<std::string>& arguments, const std::string& input,
                               const fs::path& errorFile) {
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    SpawnLine line(arguments, {"PELLORA_LOG=quiet"});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (int end : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, end);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, line.argv[0], &actions, nullptr, line.argv.data(), line.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[0]);
    close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start " + line.arguments[0]);
    if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        // It may have ended already: its exit code tells.
    }
    ProgramRun run;
    run.exitCode = exitCodeOf(pid);
    close(in[1]);
    run.standardError = fileContent(errorFile);
    return run;
}

// Runs the program to its end with the standard streams in `closed` closed
// (as a shell's <&- and >&- leave them), input from `input`, output to
// `output` and standard error to files in `folder`; quiet log. The exit code
// is -1 when it ended by a signal, or was still running after a minute.
ProgramRun runWithStreams(const std::vector<std::string>& arguments, const std::set<int>& closed,
                          const std::string& input, const fs::path& folder, fs::path output = {}) {
    const fs::path inPath = folder / "in", errPath = folder / "err";
    if (output.empty()) output = folder / "out";
    // A stream left closed writes nothing: no file of an earlier run may stand for it.
    for (const fs::path& written : {folder / "out", errPath}) fs::remove(written);
    std::ofstream(inPath, std::ios::binary) << input;
    SpawnLine line(arguments, {"PELLORA_LOG=quiet"});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::pair<fs::path, int> streams[] = {{inPath, O_RDONLY}, {output, O_WRONLY | O_CREAT | O_TRUNC},
                                                {errPath, O_WRONLY | O_CREAT | O_TRUNC}};
    for (int fd = 0; fd <= 2; ++fd) {
        if (closed.count(fd)) posix_spawn_file_actions_addclose(&actions, fd);
        else posix_spawn_file_actions_addopen(&actions, fd, streams[fd].first.c_str(), streams[fd].second, 0600);
    }
    pid_t pid = -1;
    int rc = posix_spawn(&pid, line.argv[0], &actions, nullptr, line.argv.data(), line.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + line.arguments[0]);
    ProgramRun run;
    run.exitCode = exitCodeOf(pid);
    if (fs::is_regular_file(output)) run.standardOutput = fileContent(output);
    run.standardError = fileContent(errPath);
    return run;
}

const std::string kGetInfo = R"({"jsonrpc":"2.0","id":1,"method":"App.getInfo"})";

// Runs the program to its end with its address space limited to `limit`
// bytes (RLIMIT_AS), input kGetInfo, output and standard error to files in
// `folder`, and descriptor 3 the reading end of a pipe that `feed` writes to
// on another thread (until it returns; a write fails once the program has
// closed the pipe). The exit code is -1 when it ended by a signal.
ProgramRun runWithinAddressSpace(const std::vector<std::string>& arguments, rlim_t limit, const fs::path& folder,
                                 const std::function<void(int)>& feed) {
    std::signal(SIGPIPE, SIG_IGN);
    const fs::path inPath = folder / "in", outPath = folder / "out", errPath = folder / "err";
    std::ofstream(inPath, std::ios::binary) << kGetInfo << "\n";
    SpawnLine line(arguments, {"PELLORA_LOG=quiet"});
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const int in = open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const rlimit addressSpace{limit, limit};
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until the program runs.
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        // dup2 leaves a descriptor already at 3 as it is, close-on-exec included.
        if (pipeEnds[0] == 3 ? fcntl(3, F_SETFD, 0) < 0 : dup2(pipeEnds[0], 3) < 0) _exit(127);
        if (setrlimit(RLIMIT_AS, &addressSpace) != 0) _exit(127);
        execve(line.argv[0], line.argv.data(), line.envp.data());
        _exit(127);
    }
    for (int fd : {in, out, err, pipeEnds[0]}) close(fd);
    if (pid < 0) throw std::runtime_error("fork failed");
    std::thread feeding([&] {
        feed(pipeEnds[1]);
        close(pipeEnds[1]);
    });
    ProgramRun run;
    run.exitCode = exitCodeOf(pid);
    feeding.join();
    run.standardOutput = fileContent(outPath);
    run.standardError = fileContent(errPath);
    return run;
}

// Writes `bytes` to the descriptor; false once a write fails.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string version() {
    const char* given = std::getenv("PELLORA_VERSION");
    return given ? given : "";
}

class CommandLineE2E : public DeviceRootTest {
protected:
    CommandLineE2E() : DeviceRootTest("pellora-cli-") {}

    fs::path device() const { return root_ / "device"; }
    fs::path writeConfiguration(const std::string& text) const {
        auto path = root_ / "pellora.config.json";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(CommandLineE2E, AnswersAtOnceOrNamesWhatIsWrong) {
    const std::string root = device().string();
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string output;  // the start of standard output
        std::string error;   // a part of standard error
    } cases[] = {
        {{"--help"}, 0, "usage: pellora-app [--root DIR] [--config FILE] [--manual-clock]\n", ""},
        {{"--root", root, "-h"}, 0, "usage: pellora-app", ""},
        {{"--version"}, 0, "pellora-app " + version() + "\n", ""},
        {{"--root", root, "--frob"}, 2, "", "pellora-app: unknown option '--frob'\nTry 'pellora-app --help'.\n"},
        {{"--root"}, 2, "", "option '--root' needs a value"},
        {{"--root", "--config", "x.json"}, 2, "", "option '--root' needs a value"},
        {{"--root", root, "--config="}, 2, "", "option '--config' needs a value"},
        {{"--root", root, "--config"}, 2, "", "option '--config' needs a value"},
        {{"--root", root, "--manual-clock=yes"}, 2, "", "option '--manual-clock' takes no value"},
        {{"--root", root, "extra"}, 2, "", "unexpected argument 'extra'"},
        {{"--root", root, "--config", (root_ / "absent.json").string()}, 2, "", "absent.json can't be read"},
        {{"--root", root, "--config", root_.string()}, 2, "", root_.string() + " can't be read: Is a directory"},
    };
    for (const auto& c : cases) {
        auto run = runProgram(c.arguments, kGetInfo);
        std::string shown = c.arguments.front() + (c.arguments.size() > 2 ? " " + c.arguments[2] : "");
        EXPECT_EQ(run.exitCode, c.exitCode) << shown << ": " << run.standardError;
        EXPECT_EQ(run.standardOutput.substr(0, c.output.size()), c.output) << shown;
        if (c.output.empty()) {
            EXPECT_EQ(run.standardOutput, "") << shown;
        }
        EXPECT_NE(run.standardError.find(c.error), std::string::npos) << shown << ": " << run.standardError;
        EXPECT_FALSE(fs::exists(device())) << shown << " made the device folder";
    }
}

TEST_F(CommandLineE2E, AConfigurationThatCantBeUsedIsNamedWithWhereItFails) {
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {R"({"plugins": {"App": }})", "does not parse at byte 21, line 1, column 21: syntax error"},
        {"{\n  \"app\": tru\n}", "does not parse at byte 15, line 3, column 0"},
        {"", "does not parse at byte 1"},
        {"[1]", "is not a JSON object"},
        {R"({"plugins": 3})", "has \"plugins\" that is not an object"},
        {R"({"app": []})", "has \"app\" that is not an object"},
        {R"({"plugins": {"Keyboard": {}, "StatusBar": "DARK"}})", "has \"plugins\" entry \"StatusBar\" that is not an object"},
        {R"({"plugins": {"App": null, "Share": [1]}})", "has \"plugins\" entry \"Share\" that is not an object"},
        {R"({"plugins": {"PelloraSQLite": {"iosGlobalSecret": 1e999}}})",
         "does not parse at byte 55, line 1, column 55: a number is out of range"},
        {"{\"app\": {\"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}}",
         "nests deeper than 512 levels"},
        // The parser would stop at the NUL and start on what comes before it.
        {std::string("{\"app\":{}}\0{\"plugins\":{\"StatusBar\":5}}", 38), "holds a NUL byte at byte 11"},
        {std::string("\0{}", 3), "holds a NUL byte at byte 1"},
        {std::string("{\"app\": {\"name\": \"a\0b\"}}", 24), "holds a NUL byte at byte 20"},
    };
    for (const auto& c : cases) {
        auto path = writeConfiguration(c.text);
        auto run = runProgram({"--root", device().string(), "--config", path.string()}, kGetInfo);
        EXPECT_EQ(run.exitCode, 2) << c.text;
        EXPECT_NE(run.standardError.find("pellora-app: the configuration " + path.string() + " " + c.error),
                  std::string::npos)
            << c.text << ": " << run.standardError;
        EXPECT_EQ(run.standardOutput, "") << c.text;
        EXPECT_FALSE(fs::exists(device())) << c.text;
    }
    // The parser's "last read" text stays out of the message: a configuration holds passphrases.
    auto path = writeConfiguration(R"({"plugins":{"PelloraSQLite":{"iosGlobalSecret":"hunter2)");
    auto run = runProgram({"--root", device().string(), "--config", path.string()});
    EXPECT_NE(run.standardError.find(" does not parse at byte 56, line 1, column 56: syntax error while parsing value "
                                     "- invalid string: missing closing quote\n"),
              std::string::npos)
        << run.standardError;
    EXPECT_EQ(run.standardError.find("hunter2"), std::string::npos) << run.standardError;
}

// A source that never ends is read no further than 64 MiB, under an address
// space far above what the program needs; a pipe is read as a file is.
TEST_F(CommandLineE2E, AnEndlessConfigurationIsReadNoFurtherThanItsLimit) {
    constexpr rlim_t limit = rlim_t{4} << 30;
    const std::string spaces(65536, ' ');
    const auto endless = [&](int fd) { while (writeAll(fd, spaces)) {} };
    const auto valid = [](int fd) { writeAll(fd, R"({"app": {"backgroundColor": "#000000"}})"); };
    const auto nothing = [](int) {};
    const std::string configuration = "pellora-app: the configuration ";
    struct Case {
        std::string name;
        std::string config;
        std::function<void(int)> feed;
        int exitCode;
        std::string error;  // all of standard error
    } cases[] = {
        {"a pipe that never ends", "/dev/fd/3", endless, 2, configuration + "/dev/fd/3 is larger than 64 MiB\n"},
        {"/dev/zero", "/dev/zero", nothing, 2, configuration + "/dev/zero holds a NUL byte at byte 1\n"},
        {"a pipe with a configuration", "/dev/fd/3", valid, 0, ""},
    };
    for (const auto& c : cases) {
        fs::remove_all(device());
        auto run = runWithinAddressSpace({"--root", device().string(), "--config", c.config}, limit, root_, c.feed);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.standardError;
        EXPECT_EQ(run.standardError, c.error) << c.name;
        EXPECT_EQ(fs::exists(device()), c.exitCode == 0) << c.name;
        if (c.exitCode == 0) {
            EXPECT_NE(run.standardOutput.find("\"result\""), std::string::npos) << c.name;
        }
    }
}

TEST_F(CommandLineE2E, TheDefaultBundleMakesTheDevicesBundle) {
    auto run = runProgram({"--root=" + device().string()}, kGetInfo);
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    auto answer = nlohmann::json::parse(run.standardOutput);
    EXPECT_EQ(answer["result"]["version"], version());
    EXPECT_TRUE(fs::exists(device() / "bundle/pellora.config.json"));

    // Files already in the device's bundle are kept.
    std::ofstream(device() / "bundle/Info.json") << R"({"CFBundleDisplayName": "Mine", "CFBundleShortVersionString": "7"})";
    run = runProgram({"--root", device().string()}, kGetInfo);
    EXPECT_EQ(nlohmann::json::parse(run.standardOutput)["result"]["name"], "Mine");
}

TEST_F(CommandLineE2E, TheLogSwitchSetsWhatReachesStandardError) {
    const std::string root = device().string();
    const std::string launchLine = "KeyboardPlugin: resize mode - native\n";
    struct Case {
        std::string level;
        int exitCode;
        bool launchLine;
        std::string error;
    } cases[] = {
        {"", 0, true, ""},
        {"PELLORA_LOG=info", 0, true, ""},
        {"PELLORA_LOG=quiet", 0, false, ""},
        {"PELLORA_LOG=debug", 0, true, "rpc: request 1 App.getInfo\n"},
        {"PELLORA_LOG=loud", 2, false, "pellora-app: PELLORA_LOG: unknown level 'loud' (quiet, info or debug)\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> environment;
        if (!c.level.empty()) environment.push_back(c.level);
        auto run = runProgram({"--root", root}, kGetInfo, environment);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.level;
        EXPECT_EQ(run.standardError.find(launchLine) != std::string::npos, c.launchLine) << c.level << ": " << run.standardError;
        EXPECT_NE(run.standardError.find(c.error), std::string::npos) << c.level << ": " << run.standardError;
        if (c.level == "PELLORA_LOG=quiet") {
            EXPECT_EQ(run.standardError, "");
        }
        if (c.exitCode == 0) {
            EXPECT_NE(run.standardOutput.find("\"result\""), std::string::npos) << c.level;
        }
    }
}

// A client that stops reading: the program ends by itself, with its exit
// code and one line, whichever thread met the closed output.
TEST_F(CommandLineE2E, AClosedStandardOutputEndsTheProgramCleanly) {
    struct Case {
        std::string name;
        std::string input;
    } cases[] = {
        {"an answer of a plugin's call thread", kGetInfo + "\n"},
        {"an answer of the reading thread", "not json\n"},
        {"a batch", "[" + kGetInfo + "," + kGetInfo + "]\n"},
    };
    for (const auto& c : cases) {
        auto run = runWithClosedOutput({"--root", device().string()}, c.input, root_ / "stderr");
        EXPECT_EQ(run.exitCode, 3) << c.name << ": " << run.standardError;
        EXPECT_EQ(run.standardError, "pellora-app: standard output closed (Broken pipe), stopped\n") << c.name;
    }
}

// Streams the parent left closed: the program neither hangs on them nor
// writes its answers into a file it opened in their place.
TEST_F(CommandLineE2E, ClosedStandardStreamsAreAnEndOfInputOrAnOutputThatTakesNothing) {
    const std::string root = device().string();
    const std::string closedOutput = "pellora-app: standard output closed (Bad file descriptor), stopped\n";
    const std::string cantPrint = "pellora-app: can't write to standard output (Bad file descriptor)\n";
    const std::string full = "pellora-app: can't write to standard output (No space left on device)\n";
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::set<int> closed;
        fs::path output;  // empty: a file of the test's
        int exitCode;
        std::string error;
        bool deviceMade;
    } cases[] = {
        {"<&-", {"--root", root}, {0}, {}, 0, "", true},
        {">&-", {"--root", root}, {1}, {}, 3, closedOutput, false},
        {"<&- >&-", {"--root", root}, {0, 1}, {}, 3, closedOutput, false},
        {"2>&-", {"--root", root}, {2}, {}, 0, "", true},
        {"--help >&-", {"--help"}, {1}, {}, 3, cantPrint, false},
        {"--version >&-", {"--version"}, {1}, {}, 3, cantPrint, false},
        {"--help >/dev/full", {"--help"}, {}, "/dev/full", 3, full, false},
        {"--version >/dev/full", {"--version"}, {}, "/dev/full", 3, full, false},
        {"a run >/dev/full", {"--root", root}, {}, "/dev/full", 3,
         "pellora-app: standard output closed (No space left on device), stopped\n", true},
    };
    for (const auto& c : cases) {
        fs::remove_all(device());
        auto run = runWithStreams(c.arguments, c.closed, kGetInfo + "\n", root_, c.output);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.standardError;
        EXPECT_EQ(run.standardError, c.error) << c.name;
        EXPECT_EQ(fs::exists(device()), c.deviceMade) << c.name;
        if (c.closed == std::set<int>{2}) {
            EXPECT_NE(run.standardOutput.find("\"result\""), std::string::npos) << c.name;
        }
    }
}

}  // namespace
