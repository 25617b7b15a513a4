// The transport of the built program: batches, notifications, discovery, the
// order of sim/ requests and the end of input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;

bool isArray(const json& message) { return message.is_array(); }

// Output lines sorted: answers to different requests come in any order.
std::vector<std::string> linesInAnyOrder(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

bool isCallbackOf(const json& message, const json& id) {
    return message.is_object() && message.value("method", "") == "callback" && message["params"]["id"] == id;
}

ProgramHarness::Options manualClock() {
    ProgramHarness::Options options;
    options.extraArguments = {"--manual-clock"};
    return options;
}

std::string request(const json& id, const std::string& method, const json& params = json::object()) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump() + "\n";
}

TEST(TransportE2E, BatchesAndNotificationsAsTheProtocolWrites) {
    ProgramHarness program;
    // A notification runs: the state it sets is there for the next request.
    program.sendRaw(R"({"jsonrpc":"2.0","method":"sim/appState","params":{"state":"background"}})");
    program.sendRaw(R"([{"jsonrpc":"2.0","method":"App.getState"},{"jsonrpc":"2.0","method":"App.nothing"}])");
    program.sendRaw(R"([{"jsonrpc":"2.0","id":"a","method":"App.getState"},{"jsonrpc":"2.0","method":"App.getInfo"},)"
                    R"({"jsonrpc":"1.0","id":"b","method":"App.getInfo"},{"jsonrpc":"2.0","id":"c","method":"sim/nothing"}])");
    auto batch = program.waitForNotification(isArray);
    ASSERT_EQ(batch.size(), 3u) << batch;
    EXPECT_EQ(batch[0], (json{{"jsonrpc", "2.0"}, {"id", "a"}, {"result", {{"isActive", false}}}}));
    EXPECT_EQ(batch[1]["error"]["code"], -32600);
    EXPECT_EQ(batch[2]["error"]["code"], -32601);

    program.sendRaw("[]");
    EXPECT_EQ(program.waitForAnswer(nullptr)["error"]["message"], "Invalid Request: empty batch");
    program.closeInput();
    EXPECT_EQ(program.waitForExit(), 0);
    // Only the one batch: the batch of notifications got nothing at all.
    int arrays = 0;
    for (const auto& message : program.notifications()) arrays += message.is_array();
    EXPECT_EQ(arrays, 0);
}

TEST(TransportE2E, DiscoveryDescribesTheProgram) {
    ProgramHarness program;
    auto document = program.call("rpc.discover")["result"];
    EXPECT_EQ(document["openrpc"], "1.2.6");
    EXPECT_EQ(document["info"]["title"], "pellora-app");
    std::map<std::string, json> methods;
    for (const auto& method : document["methods"]) methods[method["name"]] = method;
    for (const char* name : {"App.getInfo", "PelloraSQLite.createConnection", "Keyboard.addListener", "sim/advanceClock"}) {
        ASSERT_TRUE(methods.count(name)) << name;
        EXPECT_EQ(methods[name]["x-return-kind"], "promise");
        EXPECT_EQ(methods[name]["paramStructure"], "by-name");
    }
    EXPECT_EQ(document["x-notifications"].size(), 4u);
}

class TransportTextE2E : public DeviceRootTest {
protected:
    TransportTextE2E() : DeviceRootTest("pellora-transport-text") {}
};

// The answers' bytes as a client reads them: ids as they were written, keys in
// order, texts escaped only where they must be.
TEST_F(TransportTextE2E, AnswersKeepNumberIdsAsWritten) {
    const std::string input =
        R"({"jsonrpc":"2.0","id":123456789012345678901234567890,"method":"PelloraSQLite.echo","params":{"value":"\u00e9\u0001\/"}})"
        "\n"
        R"({"jsonrpc":"2.0","id":1e2,"method":"PelloraSQLite.echo","params":{"value":"\ud834\udd1e"}})"
        "\n";
    auto run = runProgram({"--root", (root_ / "device").string()}, input);
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(linesInAnyOrder(run.standardOutput),
              linesInAnyOrder("{\"id\":123456789012345678901234567890,\"jsonrpc\":\"2.0\",\"result\":{\"value\":\"\xC3\xA9\\u0001/\"}}\n"
                              "{\"id\":1e2,\"jsonrpc\":\"2.0\",\"result\":{\"value\":\"\xF0\x9D\x84\x9E\"}}\n"));
}

// A string of megabytes (a database description, say) reads as any other:
// the same value, a lone surrogate as a replacement character, and the same
// refusal when part of it is no valid JSON.
TEST_F(TransportTextE2E, LongStringsReadAsShortOnes) {
    std::string written, read;
    while (written.size() < (std::size_t{3} << 20)) {
        written += R"(row \"a\\b\/c\u00e9\ud834\udd1e )" "\xC3\xBC;";
        read += "row \\\"a\\\\b/c\xC3\xA9\xF0\x9D\x84\x9E \xC3\xBC;";
    }
    const std::string echo = R"({"jsonrpc":"2.0","method":"PelloraSQLite.echo","id":)";
    const std::string input = echo + R"(1,"params":{"value":")" + written + "\"}}\n" +
                              echo + R"(2,"params":{"value":")" + written + R"(\qx)" + written + "\"}}\n" +
                              echo + R"(3,"params":{"value":"short"}})" + "\n" +
                              echo + R"(4,"params":{"value":")" + written + R"(\ud834x)" + written + "\"}}\n";
    auto run = runProgram({"--root", (root_ / "device").string()}, input);
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    // The parse error is answered on the reading thread, the echoes on the plugin's: in any order.
    EXPECT_TRUE(linesInAnyOrder(run.standardOutput) ==
                linesInAnyOrder("{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"value\":\"" + read + "\"}}\n"
                                "{\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n"
                                "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{\"value\":\"short\"}}\n"
                                "{\"id\":4,\"jsonrpc\":\"2.0\",\"result\":{\"value\":\"" + read + "\xEF\xBF\xBDx" + read + "\"}}\n"))
        << run.standardOutput.substr(0, 300);
}

// What a client sends without waiting, in one write: the sim/ event follows
// the call before it, so the watch is listening when the fix comes.
TEST(TransportOrderE2E, AFixSentTogetherWithAWatchReachesTheWatch) {
    ProgramHarness program(manualClock());
    program.call("sim/locationAuthorisation", {{"status", "whenInUse"}});
    for (int round = 0; round < 50; ++round) {
        const std::string watch = "watch" + std::to_string(round), fix = "fix" + std::to_string(round);
        const double latitude = round - 25;
        program.sendBytes(request(watch, "Geolocation.watchPosition") +
                          request(fix, "sim/location", {{"latitude", latitude}, {"longitude", 2}}));
        auto position = program.waitForNotification([&](const json& m) { return isCallbackOf(m, watch); });
        EXPECT_EQ(position["params"]["result"]["coords"]["latitude"], latitude) << "round " << round << ": " << position;
        EXPECT_TRUE(program.waitForAnswer(fix).contains("result"));
        program.sendBytes(request("clear" + watch, "Geolocation.clearWatch", {{"id", watch}}));
        EXPECT_EQ(program.waitForAnswer(watch)["result"], json::object());
        EXPECT_EQ(program.waitForAnswer("clear" + watch)["result"], json::object());
    }
}

// The lines of a page's example: what the client sends ("--> ") and what it reads ("<-- ").
std::vector<std::string> exampleLines(const std::string& page) {
    const char* source = std::getenv("PELLORA_SOURCE");
    if (!source) throw std::runtime_error("PELLORA_SOURCE is not set");
    std::ifstream in(std::filesystem::path(source) / page);
    std::vector<std::string> lines;
    bool inExample = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) inExample = line == "## Example";
        if (inExample && (line.rfind("--> ", 0) == 0 || line.rfind("<-- ", 0) == 0)) lines.push_back(line);
    }
    return lines;
}

// Plays the example: the client's lines in a row go out in one write, then
// each line it reads is awaited (an answer by its id, a callback by its
// call's); a result written "{...}" stands for any result.
void replayExample(ProgramHarness& program, const std::vector<std::string>& lines, int run) {
    std::string written;
    for (const auto& line : lines) {
        const std::string text = line.substr(4);
        if (line.rfind("--> ", 0) == 0) {
            written += text + "\n";
            continue;
        }
        if (!written.empty()) program.sendBytes(written);
        written.clear();
        const bool anyResult = text.find("{...}") != std::string::npos;
        json expected = json::parse(anyResult ? text.substr(0, text.find("{...}")) + "{}}" : text);
        if (expected.contains("method")) {
            const json id = expected["params"]["id"];
            EXPECT_EQ(program.waitForNotification([&](const json& m) { return isCallbackOf(m, id); }), expected)
                << "run " << run;
        } else {
            json answer = program.waitForAnswer(expected["id"]);
            if (anyResult) EXPECT_TRUE(answer.contains("result")) << "run " << run << ": " << answer;
            else EXPECT_EQ(answer, expected) << "run " << run;
        }
    }
    if (!written.empty()) program.sendBytes(written);
}

TEST(TransportOrderE2E, TheGeolocationExampleOfTheDocsRunsAsWrittenEveryTime) {
    const auto lines = exampleLines("docs/plugins/Geolocation.md");
    ASSERT_GE(lines.size(), 6u);
    for (int run = 0; run < 50; ++run) {
        ProgramHarness program(manualClock());
        // The permission granted before, as the page says.
        program.call("sim/locationAuthorisation", {{"status", "whenInUse"}});
        replayExample(program, lines, run);
        program.closeInput();
        EXPECT_EQ(program.waitForExit(), 0);
    }
}

// Input that ends while calls wait for what only input could bring: each of
// them is ended, everything else answered as usual, every id exactly once.
TEST_F(TransportTextE2E, InputEndingWhileCallsWaitAnswersEveryRequestOnce) {
    const std::string notificationWatch = R"({"jsonrpc":"2.0","method":"Geolocation.watchPosition"})" "\n";
    struct Case {
        std::string name;
        std::string input;
        std::set<json> ended;
        json calledBack = nullptr;  // a kept-open call's id that got a position first
    } cases[] = {
        {"a biometric prompt",
         request(1, "sim/biometric", {{"type", "touch"}, {"answer", "pending"}}) +
             request(2, "BiometricAuthNative.internalAuthenticate") + request(3, "App.getInfo"),
         {2}},
        {"position calls waiting for the permission prompt",
         request(1, "Geolocation.getCurrentPosition") + request(2, "Geolocation.requestPermissions") +
             request(3, "Geolocation.checkPermissions"),
         {1, 2}},
        {"an open watch",
         request(1, "sim/locationAuthorisation", {{"status", "whenInUse"}}) + notificationWatch +
             request(2, "Geolocation.watchPosition") + request(3, "sim/location", {{"latitude", 1}, {"longitude", 2}}),
         {2},
         2},
        {"a batch with a prompt",
         request(1, "sim/biometric", {{"type", "touch"}, {"answer", "pending"}}) + "[" +
             json{{"jsonrpc", "2.0"}, {"id", "b1"}, {"method", "BiometricAuthNative.internalAuthenticate"}}.dump() + "," +
             json{{"jsonrpc", "2.0"}, {"id", "b2"}, {"method", "App.getInfo"}}.dump() + "]\n",
         {"b1"}},
    };
    const json ended{{"code", -32000}, {"message", "Input ended before the call was answered"}, {"data", json::object()}};
    for (const auto& c : cases) {
        auto run = runProgram({"--root", (root_ / c.name).string(), "--manual-clock"}, c.input);
        EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.standardError;
        std::set<json> sent;
        std::istringstream in(c.input);
        for (std::string line; std::getline(in, line);) {
            json message = json::parse(line);
            for (const auto& entry : message.is_array() ? message : json::array({message}))
                if (entry.contains("id")) sent.insert(entry["id"]);
        }
        std::map<json, int> times;
        bool calledBack = false;
        std::istringstream out(run.standardOutput);
        for (std::string line; std::getline(out, line);) {
            json message = json::parse(line);
            if (isCallbackOf(message, c.calledBack)) {
                EXPECT_EQ(times.count(c.calledBack), 0u) << c.name << ": a callback after the end";
                calledBack = message["params"].contains("result");
            }
            for (const auto& answer : message.is_array() ? message : json::array({message})) {
                if (!answer.contains("id")) continue;
                ++times[answer["id"]];
                if (c.ended.count(answer["id"])) EXPECT_EQ(answer["error"], ended) << c.name << ": " << answer;
                else EXPECT_TRUE(answer.contains("result")) << c.name << ": " << answer;
            }
        }
        std::map<json, int> once;
        for (const auto& id : sent) once[id] = 1;
        EXPECT_EQ(times, once) << c.name << ": " << run.standardOutput;
        EXPECT_EQ(calledBack, !c.calledBack.is_null()) << c.name << ": " << run.standardOutput;
    }
}

// The bodies of header-framed output, sorted as linesInAnyOrder sorts lines.
std::vector<std::string> bodiesInAnyOrder(std::string text) {
    std::vector<std::string> bodies;
    while (!text.empty()) {
        const auto blank = text.find("\r\n\r\n");
        if (text.rfind("Content-Length: ", 0) != 0 || blank == std::string::npos) {
            bodies.push_back("unframed: " + text);
            break;
        }
        const std::size_t length = std::stoul(text.substr(16, blank - 16));
        bodies.push_back(text.substr(blank + 4, length));
        text.erase(0, blank + 4 + length);
    }
    std::sort(bodies.begin(), bodies.end());
    return bodies;
}

// What web clients write that a strict JSON reader refuses: each request is
// answered under the id as written, in either framing; a line with more
// than one JSON text (a NUL between them) is one parse error, and none of it
// runs, and so is one that begins with a byte order mark after the start.
TEST_F(TransportTextE2E, EveryReadableIdIsAnsweredAsWrittenInBothFramings) {
    using namespace std::string_literals;
    const std::string echo = R"("method":"PelloraSQLite.echo","jsonrpc":"2.0")";
    const std::string mark = "\xEF\xBB\xBF", replacement = "\xEF\xBF\xBD";
    const std::string parseError = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";
    struct Row {
        std::string message, answer;
    } rows[] = {
        {"{" + echo + R"(,"id":1E400,"params":{"value":"cut \ud83d"}})",
         "{\"id\":1E400,\"jsonrpc\":\"2.0\",\"result\":{\"value\":\"cut " + replacement + "\"}}"},
        {"{" + echo + R"(,"id":"s\ud800","params":{"value":"x"}})", R"({"id":"s\ud800","jsonrpc":"2.0","result":{"value":"x"}})"},
        {"{" + echo + R"(,"id":3,"params":{"value":"three"}})" + "\0"s + "{" + echo + R"(,"id":4})", parseError},
        {"{" + echo + R"(,"id":5,"params":{"value":1e999}})", R"({"id":5,"jsonrpc":"2.0","result":{"value":""}})"},
        // Bytes that are no UTF-8: a stray one, an encoded surrogate, a sequence cut by the quote.
        {"{" + echo + ",\"id\":6,\"params\":{\"value\":\"a\xFF" "b\xED\xA0\x80" "c\xE2\x82\"}}",
         "{\"id\":6,\"jsonrpc\":\"2.0\",\"result\":{\"value\":\"a" + replacement + "b" + replacement + replacement +
             replacement + "c" + replacement + "\"}}"},
        {"{" + echo + ",\"id\":\"w\xC0\",\"params\":{\"value\":\"y\"}}", "{\"id\":\"w\xC0\",\"jsonrpc\":\"2.0\",\"result\":{\"value\":\"y\"}}"},
        {mark + "{" + echo + R"(,"id":7})", parseError},
    };
    std::string lines = mark, frames = mark;
    std::vector<std::string> answers;
    for (const auto& row : rows) {
        lines += row.message + "\n";
        frames += "Content-Length: " + std::to_string(row.message.size()) + "\r\n\r\n" + row.message;
        answers.push_back(row.answer);
    }
    std::string expected;
    for (const auto& answer : answers) expected += answer + "\n";

    auto newline = runProgram({"--root", (root_ / "lines").string()}, lines);
    EXPECT_EQ(newline.exitCode, 0) << newline.standardError;
    EXPECT_EQ(linesInAnyOrder(newline.standardOutput), linesInAnyOrder(expected));

    // In header framing a message of no bytes holds no JSON text; a line of blanks after a body is no message.
    frames += "Content-Length: 0\r\n\r\n \t\r\n";
    answers.push_back(parseError);
    std::sort(answers.begin(), answers.end());
    auto header = runProgram({"--root", (root_ / "frames").string()}, frames);
    EXPECT_EQ(header.exitCode, 0) << header.standardError;
    EXPECT_EQ(bodiesInAnyOrder(header.standardOutput), answers);
}

// A number option past the double range counts as absent, as any option of
// another type does: never as an infinity.
TEST(TransportValuesE2E, ANumberPastTheDoubleRangeIsAnAbsentOption) {
    ProgramHarness program;
    program.call("Haptics.vibrate");
    program.sendRaw(R"({"jsonrpc":"2.0","id":"inf","method":"Haptics.vibrate","params":{"duration":1e999}})");
    EXPECT_EQ(program.waitForAnswer("inf")["result"], json::object());
    auto played = program.call("sim/haptics")["result"]["played"];
    ASSERT_EQ(played.size(), 2u) << played;
    EXPECT_EQ(played[1], played[0]) << "the default duration both times";
}

// The events an addListener lets out follow its answer, also when that
// answer is inside a batch's array.
TEST(TransportOrderE2E, EventsABatchsListenerLetsOutFollowTheBatch) {
    ProgramHarness program;
    for (int round = 0; round < 10; ++round) {
        const std::string url = "a://b/" + std::to_string(round);
        program.call("sim/openUrl", {{"url", url}});
        program.sendRaw(json::array({json{{"jsonrpc", "2.0"}, {"id", "listen"}, {"method", "App.addListener"},
                                          {"params", {{"eventName", "appUrlOpen"}}}},
                                     json{{"jsonrpc", "2.0"}, {"id", "info"}, {"method", "App.getInfo"}}})
                            .dump());
        auto batch = program.waitForNotification(isArray);
        ASSERT_EQ(batch.size(), 2u) << batch;
        for (const auto& message : program.notifications())
            EXPECT_FALSE(isEvent(message, "App", "appUrlOpen")) << "round " << round << ": before the batch";
        EXPECT_EQ(program.waitForEvent("App", "appUrlOpen")["data"]["url"], url) << "round " << round;
        program.call("App.removeAllListeners");
    }
}

// The system's own error text of a rejection reaches the web application
// beside the plugin's message, whichever plugin rejects.
TEST(TransportErrorsE2E, ARejectionShowsTheSystemsErrorText) {
    ProgramHarness program;
    int shared = program.send("Share.share", {{"text", "three"}});
    program.call("Share.canShare");  // the sheet is up by the time the simulator acts
    program.call("sim/share", {{"error", "Disk full"}});
    EXPECT_EQ(program.waitForAnswer(shared)["error"],
              (json{{"code", -32000}, {"message", "Error sharing item"}, {"data", {{"error", "Disk full"}}}}));
}

// A backslash in a logged value is doubled, so it never reads as an escape.
TEST_F(TransportTextE2E, ALoggedBackslashReadsBackAsWritten) {
    auto run = runProgram({"--root", (root_ / "device").string()},
                          R"({"jsonrpc":"2.0","id":1,"method":"x\\ny"})" "\n"
                          R"({"jsonrpc":"2.0","id":2,"method":"x\ny"})" "\n",
                          {"PELLORA_LOG=debug"});
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_NE(run.standardError.find("rpc: request 1 x\\\\ny\n"), std::string::npos) << run.standardError;
    EXPECT_NE(run.standardError.find("rpc: request 2 x\\ny\n"), std::string::npos) << run.standardError;
}

}  // namespace
