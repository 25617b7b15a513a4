// The transport of the built program: batches, notifications and discovery.
#include <gtest/gtest.h>

#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;

bool isArray(const json& message) { return message.is_array(); }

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
    EXPECT_EQ(run.standardOutput,
              "{\"id\":123456789012345678901234567890,\"jsonrpc\":\"2.0\",\"result\":{\"value\":\"\xC3\xA9\\u0001/\"}}\n"
              "{\"id\":1e2,\"jsonrpc\":\"2.0\",\"result\":{\"value\":\"\xF0\x9D\x84\x9E\"}}\n");
}

// A string of megabytes (a database description, say) reads as any other:
// the same value, and the same refusal when part of it is no valid JSON.
TEST_F(TransportTextE2E, LongStringsReadAsShortOnes) {
    std::string written, read;
    while (written.size() < (std::size_t{3} << 20)) {
        written += R"(row \"a\\b\/c\u00e9\ud834\udd1e )" "\xC3\xBC;";
        read += "row \\\"a\\\\b/c\xC3\xA9\xF0\x9D\x84\x9E \xC3\xBC;";
    }
    const std::string echo = R"({"jsonrpc":"2.0","method":"PelloraSQLite.echo","id":)";
    const std::string input = echo + R"(1,"params":{"value":")" + written + "\"}}\n" +
                              echo + R"(2,"params":{"value":")" + written + R"(\ud834x)" + written + "\"}}\n" +
                              echo + R"(3,"params":{"value":"short"}})" + "\n";
    auto run = runProgram({"--root", (root_ / "device").string()}, input);
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_TRUE(run.standardOutput ==
                "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"value\":\"" + read + "\"}}\n"
                "{\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n"
                "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{\"value\":\"short\"}}\n")
        << run.standardOutput.substr(0, 300);
}

}  // namespace
