/*
 * Starts the program named by PELLORA_APP as a child and talks to it over pipes in newline-framed
 * JSON-RPC, keeping answers and notifications that arrive out of turn so later waits still find
 * them. The constructor spawns the child with pipes for its standard input and output, and its
 * standard error goes to a file beside the root folder. send and call write requests; readLine
 * splits the output into lines; waitForAnswer and waitForNotification pass every unmatched line to
 * keep, which files it into answers_ or notifications_. Teardown closes the input, waits for exit
 * (killing after the time-out) and removes the stderr file and an owned root. Free helpers run a
 * program or a sqlcipher shell to its end with files for its input and output.
 */
#include "tests/support/ProgramHarness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

// The bound on each wait for an answer, for a notification and for the program's exit.
constexpr std::chrono::seconds kAnswerTimeout{20};

std::filesystem::path programPath() {
    if (const char* path = std::getenv("PELLORA_APP")) return path;
    throw std::runtime_error("PELLORA_APP is not set");
}

// mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy of
// the pattern; the folder it makes is unique.
std::filesystem::path freshFolder(const std::string& stem) {
    auto base = std::filesystem::temp_directory_path();
    std::string pattern = (base / (stem + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    return buffer.data();
}

}  // namespace

ProgramHarness::ProgramHarness() : ProgramHarness(Options{}) {}

ProgramHarness::ProgramHarness(Options options) {
    // A root given by the caller is left in place by the destructor; only a fresh folder made here
    // is removed.
    if (options.root) {
        root_ = *options.root;
        ownsRoot_ = false;
    } else {
        root_ = freshFolder("pellora-e2e");
    }
    // The stderr file sits beside the root, not inside it, so a root /tmp/r gets /tmp/r.stderr,
    // and it is removed on its own.
    stderrPath_ = root_.string() + ".stderr";
    std::vector<std::string> args{programPath().string(), "--root", (root_ / "device").string()};
    if (options.configuration) {
        auto configPath = root_ / "test.config.json";
        // The temporary stream is flushed and closed at the end of this statement, before the
        // program starts and reads the file.
        std::ofstream(configPath) << options.configuration->dump();
        args.push_back("--config");
        args.push_back(configPath.string());
    }
    for (const auto& extra : options.extraArguments) args.push_back(extra);

    int in[2], out[2];
    // Close-on-exec: a program started later must not hold this one's input open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 copies on 0 and 1 lose close-on-exec, so the child keeps them, while the original
    // pipe descriptors close at exec.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // argv and envp point into line's strings, so line must live until posix_spawn returns.
    const SpawnLine line(args[0], {args.begin() + 1, args.end()}, options.environment);
    int rc = posix_spawn(&pid_, line.argv[0], &actions, nullptr, line.argv.data(), line.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's pipe ends, so closing toProgram_ gives the child end-of-input
    // and the child's exit gives end-of-output here.
    close(in[0]);
    close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    toProgram_ = in[1];
    fromProgram_ = out[0];
    // With SIGPIPE ignored, writing after the child has gone fails with EPIPE, and sendBytes then
    // throws instead of the test process dying.
    signal(SIGPIPE, SIG_IGN);
    // An empty line says "newline framing" at once, so what the program sends
    // before the first request (scripts of load steps) is not held back.
    sendBytes("\n");
}

ProgramHarness::~ProgramHarness() {
    closeInput();
    if (pid_ > 0) {
        // waitForExit sets pid_ to -1 once it reaps the child, so a -1 result with pid_ still set
        // means the time-out ran out and the child is killed.
        if (waitForExit() == -1 && pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    if (fromProgram_ >= 0) close(fromProgram_);
    std::error_code ignored;
    std::filesystem::remove(stderrPath_, ignored);
    if (ownsRoot_) std::filesystem::remove_all(root_, ignored);
}

void ProgramHarness::sendRaw(const std::string& line) { sendBytes(line + "\n"); }

// write on a pipe can take only part of a large message, so the rest is sent in further rounds.
void ProgramHarness::sendBytes(const std::string& data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = write(toProgram_, p, left);
        if (n <= 0) throw std::runtime_error("the program stopped reading");
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

int ProgramHarness::send(const std::string& method, const nlohmann::json& params) {
    // Ids rise by one per request; the caller keeps the id and can wait for that answer later.
    int id = nextId_++;
    sendRaw(nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
    return id;
}

nlohmann::json ProgramHarness::call(const std::string& method, const nlohmann::json& params) {
    return waitForAnswer(send(method, params));
}

// Bytes past the first newline stay in pending_ for the next call. A timeout of zero returns only
// a line already buffered and never polls. A line that is not JSON makes parse throw.
std::optional<nlohmann::json> ProgramHarness::readLine(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto newline = pending_.find('\n'); newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return nlohmann::json::parse(line);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd fd{fromProgram_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char buffer[65536];
        ssize_t n = read(fromProgram_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // A read of zero means the child closed its output, which also ends the output loop in
        // waitForExit.
        if (n <= 0) {
            outputEnded_ = true;
            return std::nullopt;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

bool ProgramHarness::hasAnswer(const nlohmann::json& id) const {
    // answers_ is filled only by keep, and keep stores only lines with an id.
    return std::any_of(answers_.begin(), answers_.end(), [&](const nlohmann::json& answer) { return answer["id"] == id; });
}

nlohmann::json ProgramHarness::waitForAnswer(const nlohmann::json& id) {
    // An answer kept earlier while waiting for something else is handed out first and removed, so
    // each answer is returned once.
    for (auto it = answers_.begin(); it != answers_.end(); ++it) {
        if ((*it)["id"] == id) {
            auto answer = *it;
            answers_.erase(it);
            return answer;
        }
    }
    auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto line = readLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
        if (!line) break;
        // A line with an id but neither a result nor an error is a request from the program, so it
        // goes to notifications_.
        const bool answer = line->contains("id") && (line->contains("result") || line->contains("error"));
        if (answer && (*line)["id"] == id) return *line;
        keep(std::move(*line));
    }
    // The program's standard error is added to the message to help explain the failure.
    throw std::runtime_error("no answer to request " + id.dump() + "; stderr: " + standardError());
}

nlohmann::json ProgramHarness::waitForNotification(const std::function<bool(const nlohmann::json&)>& match) {
    auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    for (;;) {
        // Kept messages are checked first on each pass, and one more line is read only when none
        // matches, so the deadline covers the whole wait.
        for (auto it = notifications_.begin(); it != notifications_.end(); ++it) {
            if (match(*it)) {
                auto found = *it;
                notifications_.erase(it);
                return found;
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto line = left.count() > 0 ? readLine(left) : std::nullopt;
        if (!line) throw std::runtime_error("the awaited notification did not come; stderr: " + standardError());
        keep(std::move(*line));
    }
}

nlohmann::json ProgramHarness::waitForEvent(const std::string& plugin, const std::string& event) {
    // Returns only the params of the first matching event.
    return waitForNotification([&](const nlohmann::json& m) { return isEvent(m, plugin, event); })["params"];
}

void ProgramHarness::keep(nlohmann::json line) {
    if (line.contains("id") && (line.contains("result") || line.contains("error"))) answers_.push_back(std::move(line));
    else notifications_.push_back(std::move(line));
}

void ProgramHarness::collect() {
    // A sim/ request is answered on the main thread once the call threads are
    // idle: whatever the program had handed out by then is written before it.
    const nlohmann::json answer = call("sim/uiState");
    if (!answer.contains("result")) throw std::runtime_error("sim/uiState failed: " + answer.dump());
}

void ProgramHarness::closeInput() {
    if (toProgram_ >= 0) close(toProgram_);
    toProgram_ = -1;
}

// Returns -1 when the child was already reaped, was ended by a signal, or did not exit in time;
// the exit code otherwise.
int ProgramHarness::waitForExit() {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    };
    // Read to the end of the output, which the program closes only as it
    // ends: nothing it wrote last is left unread.
    while (!outputEnded_ && left().count() > 0)
        if (auto line = readLine(left())) keep(std::move(*line));
    while (auto line = readLine(std::chrono::milliseconds(0))) keep(std::move(*line));
    // waitpid with WNOHANG is retried about every 10 ms until the deadline.
    while (left().count() > 0) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // poll with no descriptors serves as a 10 ms sleep.
        poll(nullptr, 0, 10);
    }
    return -1;
}

void ProgramHarness::killNow() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string ProgramHarness::standardError() const {
    std::ifstream in(stderrPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool isEvent(const nlohmann::json& message, const std::string& plugin, const std::string& event) {
    // value() with a default turns a missing method, plugin or event field into an empty string,
    // so such messages do not match.
    return message.value("method", "") == "event" && message["params"].value("plugin", "") == plugin &&
           message["params"].value("event", "") == event;
}

SpawnLine::SpawnLine(const std::vector<std::string>& given, std::vector<std::string> added)
    : SpawnLine(programPath().string(), given, std::move(added)) {}

// arguments starts with the executable, then the given arguments; the added variables come before
// the inherited environment.
SpawnLine::SpawnLine(std::string executable, const std::vector<std::string>& given, std::vector<std::string> added)
    : arguments{std::move(executable)}, variables(std::move(added)) {
    arguments.insert(arguments.end(), given.begin(), given.end());
    for (char** e = environ; *e; ++e) variables.emplace_back(*e);
    // argv and envp point into arguments and variables, so those vectors must not change after
    // this.
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
}

std::string fileContent(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// Runs the line to its end with `input` as its standard input.
ProgramRun runToEnd(const SpawnLine& line, const std::string& input) {
    // Files rather than pipes carry input and output, so a child writing a lot cannot block on a
    // full pipe that nobody reads.
    const auto folder = freshFolder("pellora-run");
    const auto inPath = folder / "in", outPath = folder / "out", errPath = folder / "err";
    std::ofstream(inPath, std::ios::binary) << input;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, line.argv[0], &actions, nullptr, line.argv.data(), line.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + line.arguments[0]);

    // Its input is a file, so the program reaches its end by itself (ctest's time-out guards a hang).
    ProgramRun run;
    int status = 0;
    // A child ended by a signal leaves exitCode as ProgramRun sets it.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    auto slurp = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    run.standardOutput = slurp(outPath);
    run.standardError = slurp(errPath);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return run;
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& arguments, const std::string& input,
                      const std::vector<std::string>& environment) {
    return runToEnd(SpawnLine(arguments, environment), input);
}

ProgramRun runSqlcipherShell(const std::filesystem::path& file, const std::string& statements,
                             const std::string& key) {
    std::string shell;
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin");
    // The first executable sqlcipher along PATH wins; an empty PATH entry means the current
    // folder, and /usr/bin is searched when PATH is unset.
    for (std::string folder; shell.empty() && std::getline(folders, folder, ':');) {
        const auto candidate = std::filesystem::path(folder.empty() ? "." : folder) / "sqlcipher";
        if (::access(candidate.c_str(), X_OK) == 0) shell = candidate.string();
    }
    if (shell.empty()) throw std::runtime_error("no sqlcipher shell on PATH");
    std::string quotedKey;
    // Single quotes are doubled for the SQL literal: the key a'b becomes 'a''b'.
    for (const char c : key) quotedKey += c == '\'' ? std::string("''") : std::string(1, c);
    const std::string keying = key.empty() ? "" : "PRAGMA key = '" + quotedKey + "';\n";
    // The final newline ends the last statement line for the shell in batch mode.
    return runToEnd(SpawnLine(shell, {"-batch", file.string()}, {}), keying + statements + "\n");
}
