// Wire formats of answers and notifications.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/bridge/JsonRpcTransport.h"

namespace {

// Messages go to a temporary file. lines() flushes, rewinds and parses each line on its own, so
// each message must be one line and fit in 4096 bytes.
class Output : public ::testing::Test {
protected:
    std::FILE* file = std::tmpfile();
    std::shared_ptr<JsonRpcOutput> out = std::make_shared<JsonRpcOutput>(file);
    ~Output() override { std::fclose(file); }

    std::vector<nlohmann::json> lines() {
        std::fflush(file);
        std::rewind(file);
        std::vector<nlohmann::json> result;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, file)) result.push_back(nlohmann::json::parse(buffer));
        return result;
    }
};

// The id is JSON text, so "7" becomes the number 7 and "\"s\"" the string s. A resolve with
// nothing gives an empty object. A plain reject uses code -32000 with empty data. A reject with an
// error code and data nests both under error.data. rejectUnimplemented uses -32001.
TEST_F(Output, AnswersCarryTheRequestId) {
    BridgeCall("7", "m", {}, out).resolve();
    BridgeCall("\"s\"", "m", {}, out).resolve({{"v", BridgeArray{1, 2}}});
    BridgeCall("8", "m", {}, out).reject("Open: Must provide a database name");
    BridgeCall("9", "m", {}, out).reject("bad", "QV-PLUG-FILE-0001", std::nullopt, BridgeObject{{"extra", true}});
    BridgeCall("10", "m", {}, out).rejectUnimplemented();
    auto got = lines();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], (nlohmann::json{{"jsonrpc", "2.0"}, {"id", 7}, {"result", nlohmann::json::object()}}));
    EXPECT_EQ(got[1]["id"], "s");
    EXPECT_EQ(got[1]["result"]["v"], nlohmann::json::array({1, 2}));
    EXPECT_EQ(got[2]["error"], (nlohmann::json{{"code", -32000}, {"message", "Open: Must provide a database name"},
                                               {"data", nlohmann::json::object()}}));
    EXPECT_EQ(got[3]["error"]["data"], (nlohmann::json{{"code", "QV-PLUG-FILE-0001"}, {"data", {{"extra", true}}}}));
    EXPECT_EQ(got[4]["error"]["code"], -32001);
}

// With keep-open set, each answer is a "callback" notification whose params carry the id, not a
// response. Window event data is sent as the given text, or null without it. evaluateScript sends
// its script under params.
TEST_F(Output, RepeatAnswersAndNotifications) {
    auto call = std::make_shared<BridgeCall>("3", "watch", BridgeObject{}, out);
    call->setKeepOpen(true);
    call->resolve({{"n", 1}});
    call->reject("lost");
    out->sendEvent("App", "pause", {});
    out->sendWindowEvent("keyboardWillShow", "{ 'keyboardHeight': 300 }");
    out->sendWindowEvent("statusTap", std::nullopt);
    out->evaluateScript("1+1");
    auto got = lines();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0], (nlohmann::json{{"jsonrpc", "2.0"}, {"method", "callback"}, {"params", {{"id", 3}, {"result", {{"n", 1}}}}}}));
    EXPECT_EQ(got[1]["params"]["error"]["message"], "lost");
    EXPECT_EQ(got[2]["params"], (nlohmann::json{{"plugin", "App"}, {"event", "pause"}, {"data", nlohmann::json::object()}}));
    EXPECT_EQ(got[3]["params"]["data"], "{ 'keyboardHeight': 300 }");
    EXPECT_TRUE(got[4]["params"]["data"].is_null());
    EXPECT_EQ(got[5]["params"]["script"], "1+1");
}

// A result holding bytes that are not UTF-8 still writes one parseable line and does not throw.
TEST_F(Output, InvalidUtf8NeverEndsTheProgram) {
    BridgeCall("1", "m", {}, out).resolve({{"v", std::string("\xff\xfe")}});
    EXPECT_EQ(lines().size(), 1u);
}

}  // namespace
