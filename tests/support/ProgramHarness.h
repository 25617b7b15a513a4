#pragma once
// Starts the built program with a fresh simulated device and speaks its
// transport as the web application would: one JSON-RPC line per request,
// answers and notifications read back line by line.

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <memory>

class ProgramHarness {
public:
    struct Options {
        std::vector<std::string> extraArguments;  // e.g. "--manual-clock"
        std::optional<nlohmann::json> configuration;  // written to a file and passed with --config
        std::optional<std::filesystem::path> root;    // reuse a device root
        std::vector<std::string> environment{};       // "NAME=value", added to this process's
    };

    ProgramHarness();
    explicit ProgramHarness(Options options);
    ~ProgramHarness();
    ProgramHarness(const ProgramHarness&) = delete;
    ProgramHarness& operator=(const ProgramHarness&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // Sends a request and returns its id.
    int send(const std::string& method, const nlohmann::json& params = nlohmann::json::object());
    void sendRaw(const std::string& line);
    // Writes exactly these bytes (no line end added).
    void sendBytes(const std::string& data);
    // Sends a request and waits for its final answer (notifications read meanwhile are kept).
    nlohmann::json call(const std::string& method, const nlohmann::json& params = nlohmann::json::object());
    // Waits for the final answer with that id.
    nlohmann::json waitForAnswer(const nlohmann::json& id);
    // Whether the final answer with that id was read already and is still kept
    // (after collect(): whether the program had given it by then).
    bool hasAnswer(const nlohmann::json& id) const;
    // Waits for the next kept notification matching `match` and removes it from the kept ones.
    nlohmann::json waitForNotification(const std::function<bool(const nlohmann::json&)>& match);
    nlohmann::json waitForEvent(const std::string& plugin, const std::string& event);
    // Every line read so far that is not an answer, in order.
    const std::deque<nlohmann::json>& notifications() const { return notifications_; }
    // The answers read but not yet waited for: after collect(), one here is an
    // answer nobody was waiting for (a second answer to a request, say).
    const std::vector<nlohmann::json>& keptAnswers() const { return answers_; }
    // Reads everything the program has written in answer to what was sent so
    // far (its events included), up to the answer of a sim/ request sent now.
    void collect();

    void closeInput();
    // Waits for the program to end; returns its exit status (-1 on a signal or time-out).
    int waitForExit();
    // Ends the program with SIGKILL, as a crash or the system would, and reaps it.
    void killNow();
    // Standard error of the program so far.
    std::string standardError() const;

private:
    // The next line within `timeout`; nothing on a time-out or at the end of the output.
    std::optional<nlohmann::json> readLine(std::chrono::milliseconds timeout);
    // Keeps a line read while waiting for something else.
    void keep(nlohmann::json line);

    std::filesystem::path root_;
    bool ownsRoot_ = true;
    pid_t pid_ = -1;
    int toProgram_ = -1;
    int fromProgram_ = -1;
    std::filesystem::path stderrPath_;
    std::string pending_;
    bool outputEnded_ = false;
    std::deque<nlohmann::json> notifications_;
    std::vector<nlohmann::json> answers_;
    int nextId_ = 1;
};

// One run of the program to its end with these arguments (no device root is
// added), input from `input`, and these variables added to the environment.
struct ProgramRun {
    int exitCode = -1;  // -1: ended by a signal
    std::string standardOutput;
    std::string standardError;
};
ProgramRun runProgram(const std::vector<std::string>& arguments, const std::string& input = "",
                      const std::vector<std::string>& environment = {});

// The sqlcipher shell (found on PATH) run on the database file with the
// statements as its input, keyed first when a key is given; the caller
// checks its exit code. Throws when there is no shell.
ProgramRun runSqlcipherShell(const std::filesystem::path& file, const std::string& statements,
                             const std::string& key = "");

// The program's path followed by `arguments`, and this process's environment
// after `added`: what posix_spawn takes, kept alive by the strings below.
struct SpawnLine {
    SpawnLine(const std::vector<std::string>& arguments, std::vector<std::string> added);
    // Another executable's path followed by `arguments`.
    SpawnLine(std::string executable, const std::vector<std::string>& arguments, std::vector<std::string> added);
    std::vector<std::string> arguments, variables;
    std::vector<char*> argv, envp;  // null-terminated views of the two lists
};

// A file's whole contents ("" when it can't be read).
std::string fileContent(const std::filesystem::path& path);

// An answer's rejection message, or "resolved: <answer>" when it was no rejection.
inline std::string rejection(const nlohmann::json& answer) {
    if (!answer.contains("error")) return "resolved: " + answer.dump();
    return answer["error"]["message"].get<std::string>();
}

// A runtime configuration that sets only one plugin's section.
inline nlohmann::json pluginConfiguration(const std::string& jsName, nlohmann::json settings) {
    return {{"app", nlohmann::json::object()}, {"plugins", {{jsName, std::move(settings)}}}};
}

// The first kept notification's "params" of an event, for brevity in tests.
bool isEvent(const nlohmann::json& message, const std::string& plugin, const std::string& event);

// A device root of the test's own, prepared before the program starts (so a
// test can ship files in it) and removed afterwards, with the program run on it.
class DeviceRootTest : public ::testing::Test {
protected:
    explicit DeviceRootTest(std::string stem) : stem_(std::move(stem)) {}

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = std::filesystem::temp_directory_path() / (stem_ + std::to_string(::getpid()) + "-" + info->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    void TearDown() override {
        program_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::filesystem::path documents() const { return root_ / "device/home/Documents"; }

    // A program on the test's root, after the one before has ended (one
    // program at a time runs on a device root).
    ProgramHarness& startOnRoot(ProgramHarness::Options options = {}) {
        program_.reset();
        options.root = root_;
        program_ = std::make_unique<ProgramHarness>(std::move(options));
        return *program_;
    }

    // The result of a call to the running program, which must resolve it.
    nlohmann::json resolved(const std::string& method, const nlohmann::json& params) {
        const nlohmann::json answer = program_->call(method, params);
        EXPECT_TRUE(answer.contains("result")) << method << " " << params.dump() << ": " << answer.dump();
        return answer.value("result", nlohmann::json());
    }

    std::string stem_;
    std::filesystem::path root_;
    std::unique_ptr<ProgramHarness> program_;
};
