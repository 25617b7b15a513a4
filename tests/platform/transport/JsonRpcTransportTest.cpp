// The transport as a client sees it: answers, notifications, batches, framings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/bridge/BridgeRuntime.h"
#include "platform/transport/JsonRpcTransport.h"
#include "tests/support/BridgeTestSupport.h"

namespace {

using nlohmann::json;

// A plugin with one method of each way of answering.
class EchoPlugin final : public BridgePlugin {
public:
    // Registers the plugin under the name Echo with nine methods. Only watch and keep are declared
    // as callback methods; the discovery test expects every other one to be listed as promise.
    ExportedPlugin exportedPlugin() const override {
        return {"EchoPlugin", "Echo",
                {{"echo"}, {"remember"}, {"recall"}, {"fail"}, {"unbuilt"}, {"watch", MethodReturnKind::callback},
                 {"hold"}, {"drop"}, {"keep", MethodReturnKind::callback}}};
    }
    // Dispatches on the method name. Returning false for a name it does not handle makes the
    // server answer -32601, as for Echo.nothing. drop returns true without ever answering, so its
    // call stays open until endOpenCalls ends it.
    bool invokeMethod(const std::string& name, const CallPtr& call) override {
        if (name == "echo") call->resolve(call->optionMap());
        else if (name == "remember") remember(*call);
        else if (name == "recall") call->resolve(remembered_);
        else if (name == "fail") call->reject("Must provide a name", "E7", std::nullopt, BridgeObject{{"extra", true}});
        else if (name == "unbuilt") call->rejectUnimplemented();
        else if (name == "watch") {
            // The first resolve comes while the call is still kept open, so the batch test expects
            // it to go out at once as a callback notification. Closing the call first makes the
            // second resolve the final answer placed in the batch's array.
            call->resolve({{"n", 1}});
            call->setKeepOpen(false);
            call->resolve({{"n", 2}});
        } else if (name == "hold") {
            // Stores the call without answering it. It is later released through answerHeld, or
            // the test expects endOpenCalls to answer it with the input-ended error.
            hold(call);
        } else if (name == "keep") {
            // Sends one repeat answer and then holds the call, still kept open, so it is among the
            // calls endOpenCalls has to end.
            call->resolve({{"n", 1}});
            hold(call);
        } else if (name != "drop") {  // drop: let the call go unanswered
            return false;
        }
        return true;
    }

    // Answers every held call, as a plugin that answers late would.
    void answerHeld() {
        // Calls are held from plugin call threads, hence the lock. Keep-open is cleared before
        // each resolve so the late answer is a final one. After endOpenCalls, the ending test
        // expects nothing more to be written for those ids.
        std::lock_guard lock(mutex_);
        for (const auto& call : held_) {
            call->setKeepOpen(false);
            call->resolve({{"late", true}});
        }
    }

private:
    // Takes the same lock as answerHeld, since holding and releasing can run on different threads.
    void hold(const CallPtr& call) {
        std::lock_guard lock(mutex_);
        held_.push_back(call);
    }

    // Resolves with no value. The remembered options are only observable through a later recall,
    // which is how the notification test shows that notifications do run.
    void remember(BridgeCall& call) {
        remembered_ = call.optionMap();
        call.resolve();
    }

    BridgeObject remembered_;  // the call thread's only
    std::mutex mutex_;          // guards held_
    std::vector<CallPtr> held_;
};

// The extra methods as the program's launch step hands them over, here only
// the one that moves the test's clock.
JsonRpcExtraMethods clockMethods(ManualClockScope& clock) {
    // Methods under the prefix sim/ are served beside the plugins' methods, and discovery is
    // expected to list sim/advanceClock. The lambda captures the clock by reference, so the
    // ManualClockScope must outlive the server. A missing ms, or one that is not an integer,
    // advances the clock by zero.
    JsonRpcExtraMethods table{"sim/", {}, "sim", "Drives the test's clock."};
    table.methods.emplace("sim/advanceClock", [&clock](const BridgeObject& params) {
        const auto* ms = findValue(params, "ms");
        clock.advance(std::chrono::milliseconds(ms ? ms->asInteger().value_or(0) : 0));
        return BridgeObject{};
    });
    return table;
}

// Members are built in declaration order. The output needs the file, the runtime needs the output,
// and the server needs the runtime, the output and the clock. Reordering these fields would hand a
// constructor a member that is not yet built.
class JsonRpcTransportTest : public ::testing::Test {
protected:
    ManualClockScope clock;
    TestHost test;
    // Everything the output writes lands in this temporary file, and written() reads it back from
    // the start.
    std::FILE* file = std::tmpfile();
    std::shared_ptr<JsonRpcOutput> output = std::make_shared<JsonRpcOutput>(file);
    BridgeRuntime runtime{BridgeHost::Parts{std::make_shared<EventRouter>(output), test.viewController, test.webView,
                                            {}, {}, {}}};
    JsonRpcServer server{runtime, output, clockMethods(clock), {"pellora-app", "9.8.7"}};

    EchoPlugin* echo = nullptr;

    // Keeps a raw pointer to the plugin before ownership moves into the runtime. The pointer stays
    // usable only while the runtime holds the plugin.
    JsonRpcTransportTest() {
        auto plugin = std::make_unique<EchoPlugin>();
        echo = plugin.get();
        runtime.addPlugin(std::move(plugin));
    }
    // The runtime is shut down before the file the output writes into is closed.
    ~JsonRpcTransportTest() override {
        runtime.shutdown();
        std::fclose(file);
    }

    // Handles each message (newline framing), waits for the plugins, and gives what was written.
    std::string exchange(const std::vector<std::string>& messages) {
        // Newline framing ends every written message with a newline, which answers() splits on.
        output->useFraming(Framing::newline);
        for (const auto& message : messages) server.handleMessage(message);
        // Waiting for the call threads lets answers that plugins give on their own threads reach
        // the file before it is read.
        runtime.waitForCallThreads();
        return written();
    }
    // Because written() rereads the whole file, this returns every message written since the
    // fixture began, not just those for these messages. Callers that want only new lines have to
    // drop the earlier ones.
    std::vector<json> answers(const std::vector<std::string>& messages) {
        std::vector<json> out;
        std::string text = exchange(messages);
        // Each newline-terminated line is parsed as one message, and a trailing piece with no
        // newline is ignored. For "a\nb\n" this yields a, then b.
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(json::parse(text.substr(start, end - start)));
        return out;
    }
    std::string written() {
        // The flush pushes buffered output into the file, and the rewind reads it from the start.
        // Seeking back to the end afterwards makes later writes append instead of overwriting what
        // was read.
        std::fflush(file);
        std::rewind(file);
        std::string text;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
        std::fseek(file, 0, SEEK_END);
        return text;
    }
    // Serves `input` from a pipe until its end, as the program serves standard input.
    std::string serve(const std::string& input) {
        // The whole input is written before the write end is closed, so the server reads every
        // byte and then sees end of input. That matches standard input running out.
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        EXPECT_EQ(write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        close(ends[1]);
        server.serve(ends[0]);
        close(ends[0]);
        runtime.waitForCallThreads();
        return written();
    }
};

// Answers by the text of their id (plugins answer in their own time).
std::map<std::string, json> byId(const std::vector<json>& answers) {
    // Keys are the dumped id: 7 becomes "7", "s" becomes "\"s\"", and a null id becomes "null". If
    // two answers share an id, the later one wins.
    std::map<std::string, json> out;
    for (const auto& answer : answers) out[answer["id"].dump()] = answer;
    return out;
}

// Requests always carry params. Notifications differ only in having no id, which is what marks
// them as never answered.
std::string request(const json& id, const std::string& method, const json& params = json::object()) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump();
}
std::string notification(const std::string& method, const json& params = json::object()) {
    return json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}.dump();
}

TEST_F(JsonRpcTransportTest, AnswersCarryTheIdAndTheCallsOutcome) {
    // Covers a rejection with code and data, an unimplemented method, omitted params, positional
    // params, an unknown method, an unknown plugin and a method name without a dot. The eight
    // distinct ids give eight keys, one per answer.
    auto got = byId(answers({request(7, "Echo.echo", {{"v", {1, 2}}}), request("s", "Echo.fail"),
                             request(2.5, "Echo.unbuilt"), R"({"jsonrpc":"2.0","id":8,"method":"Echo.echo"})",
                             request(9, "Echo.echo", {1}), request(10, "Echo.nothing"), request(11, "Nobody.echo"),
                             request(12, "noDot")}));
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got["7"], (json{{"jsonrpc", "2.0"}, {"id", 7}, {"result", {{"v", {1, 2}}}}}));
    // The reject's own code and extra data are nested inside the error's data, under the fixed
    // code -32000.
    EXPECT_EQ(got["\"s\""]["error"], (json{{"code", -32000}, {"message", "Must provide a name"},
                                          {"data", {{"code", "E7"}, {"data", {{"extra", true}}}}}}));
    EXPECT_EQ(got["2.5"]["error"]["code"], -32001);
    EXPECT_EQ(got["8"]["result"], json::object()) << "omitted params count as {}";
    EXPECT_EQ(got["9"]["error"]["code"], -32602) << "positional params";
    for (const char* id : {"10", "11", "12"}) EXPECT_EQ(got[id]["error"]["code"], -32601) << got[id];
}

TEST_F(JsonRpcTransportTest, NotificationsRunAndAreNeverAnswered) {
    // Each notification here would otherwise fail, be unknown or be refused, yet none is answered.
    // Only recall's answer appears, and it carries what the remember notification stored.
    auto got = answers({notification("Echo.remember", {{"seen", true}}), notification("Echo.fail"),
                        notification("Echo.nothing"), notification("Nobody.x"), notification("Echo.echo", {1}),
                        notification("sim/noSuchThing"), notification("Echo.addListener"), request(1, "Echo.recall")});
    ASSERT_EQ(got.size(), 1u) << got.front();
    EXPECT_EQ(got[0]["result"], (json{{"seen", true}}));
}

TEST_F(JsonRpcTransportTest, BatchesAreAnsweredWithOneArray) {
    // The batch holds a request, a notification, an entry with jsonrpc "1.0", a bare 7, an unknown
    // method, a failing call and watch. The notification gets no slot, so the array has six
    // entries. The bare 7 has no id to echo, so its answer's id is null.
    const std::string mixed = "[" + request(1, "Echo.echo", {{"a", 1}}) + "," + notification("Echo.remember") +
                              R"(,{"jsonrpc":"1.0","id":2,"method":"Echo.echo"},7,)" + request("u", "Echo.nothing") + "," +
                              request(3, "Echo.fail") + "," + request(4, "Echo.watch") + "]";
    auto got = answers({mixed});
    ASSERT_EQ(got.size(), 2u);
    // The kept-open call's repeat answer goes out at once, its last answer in the array.
    EXPECT_EQ(got[0]["method"], "callback");
    EXPECT_EQ(got[0]["params"]["id"], 4);
    ASSERT_TRUE(got[1].is_array());
    std::vector<json> ids;
    for (const auto& answer : got[1]) ids.push_back(answer["id"]);
    EXPECT_EQ(ids, (std::vector<json>{1, 2, nullptr, "u", 3, 4}));
    EXPECT_EQ(got[1][0]["result"], (json{{"a", 1}}));
    EXPECT_EQ(got[1][1]["error"]["code"], -32600);
    EXPECT_EQ(got[1][2]["error"]["code"], -32600);
    EXPECT_EQ(got[1][3]["error"]["code"], -32601);
    EXPECT_EQ(got[1][4]["error"]["code"], -32000);
    EXPECT_EQ(got[1][5]["result"], (json{{"n", 2}}));
}

TEST_F(JsonRpcTransportTest, ABatchOfNotificationsGetsNothingAndAnEmptyOneAnError) {
    // A batch made only of notifications writes nothing at all, not even an empty array.
    EXPECT_EQ(exchange({"[" + notification("Echo.remember", {{"k", 1}}) + "," + notification("Echo.fail") + "]"}), "");
    // "[]" is answered with a single error object whose id is null, not with an array.
    auto got = answers({"[]", request(1, "Echo.recall")});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (json{{"jsonrpc", "2.0"}, {"id", nullptr},
                            {"error", {{"code", -32600}, {"message", "Invalid Request: empty batch"}}}}));
    EXPECT_EQ(got[1]["result"], (json{{"k", 1}}));
}

TEST_F(JsonRpcTransportTest, DiscoveryListsTheLoadedMethodsWithTheirKinds) {
    auto got = answers({request(1, "rpc.discover")});
    ASSERT_EQ(got.size(), 1u);
    const auto& document = got[0]["result"];
    // The version comes from the server's constructor argument "9.8.7".
    EXPECT_EQ(document["info"]["version"], "9.8.7");
    std::map<std::string, std::string> kinds;
    for (const auto& method : document["methods"]) kinds[method["name"]] = method["x-return-kind"];
    // Every exported Echo method must be listed with the kind its declaration gives.
    for (const auto& entry : EchoPlugin().exportedPlugin().pluginMethods)
        EXPECT_EQ(kinds["Echo." + entry.name], entry.returnType == MethodReturnKind::callback ? "callback" : "promise");
    // Beyond the plugin's own methods, discovery is expected to list the built-in names and the
    // extra table's method.
    for (const char* name : {"rpc.discover", "Echo.addListener", "Echo.removeAllListeners", "sim/advanceClock"})
        EXPECT_TRUE(kinds.count(name)) << name;
    std::vector<std::string> notifications;
    for (const auto& n : document["x-notifications"]) notifications.push_back(n["name"]);
    EXPECT_EQ(notifications, (std::vector<std::string>{"callback", "event", "windowEvent", "evaluateScript"}));
}

TEST_F(JsonRpcTransportTest, HeaderFramingIsAnsweredInHeaderFraming) {
    auto framed = [](const std::string& body) { return frameMessage(Framing::header, body); };
    // An event written before the client spoke waits for its framing.
    output->sendWindowEvent("statusTap", std::nullopt);
    // The third message's header, padded with 9000 bytes, is expected to be refused as a parse
    // error with a null id. Serving then continues and still answers request 2. The notification
    // gets no answer, so four messages are written in all.
    const std::string input = framed(request(1, "Echo.echo", {{"é", "x"}})) + framed(notification("Echo.echo")) +
                              "Content-Length: 2\r\nX-Padding: " + std::string(9000, 'p') + "\r\n\r\n{}" +
                              framed(request(2, "Echo.echo"));
    std::string text = serve(input);
    std::vector<json> messages;
    while (!text.empty()) {
        ASSERT_EQ(text.rfind("Content-Length: ", 0), 0u) << text;
        auto blank = text.find("\r\n\r\n");
        // "Content-Length: " is 16 characters, and the length runs from there up to the blank
        // line. For "Content-Length: 2\r\n\r\n{}", blank is 17, length is 2 and the body starts at
        // 21.
        std::size_t length = std::stoul(text.substr(16, blank - 16));
        messages.push_back(json::parse(text.substr(blank + 4, length)));
        text.erase(0, blank + 4 + length);
    }
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0]["method"], "windowEvent");
    auto got = byId({messages.begin() + 1, messages.end()});
    EXPECT_EQ(got["1"]["result"], (json{{"é", "x"}}));
    EXPECT_EQ(got["null"]["error"], (json{{"code", -32700}, {"message", "Parse error: header too long"}}));
    EXPECT_EQ(got["2"]["result"], json::object());
}

TEST_F(JsonRpcTransportTest, NewlineFramingServesToTheEndOfInput) {
    // A leading empty line is skipped and a \r\n ending is accepted. The last request has no
    // newline, yet it is still answered when input ends. That gives three lines: two results and
    // one parse error.
    std::string text = serve("\n" + request(1, "Echo.echo") + "\r\nnot json\n" + request(2, "Echo.echo"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    EXPECT_NE(text.find("\"code\":-32700"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
}

// Every request answered once: what no input can answer any more is ended,
// whether the plugin still holds the call, keeps it open or let it go.
TEST_F(JsonRpcTransportTest, EndingOpenCallsAnswersEachRequestOnce) {
    // Ids 1, 3 and 5 are held, 2 is dropped and 4 and 6 are echoed, while the held notification
    // owes no answer. Id 6 shares a batch with held 5, so its result waits with the batch array.
    auto got = answers({request(1, "Echo.hold"), request(2, "Echo.drop"), request(3, "Echo.keep"),
                        notification("Echo.hold"), request(4, "Echo.echo"),
                        "[" + request(5, "Echo.hold") + "," + request(6, "Echo.echo") + "]"});
    ASSERT_EQ(got.size(), 2u) << "the echo and the kept-open call's repeat answer";
    // Four requests still owe an answer: 1, 2, 3 and 5.
    EXPECT_EQ(server.endOpenCalls(), 4u);
    echo->answerHeld();  // too late: the program is ending
    got = answers({});
    std::map<std::string, int> times;
    std::map<std::string, json> last;
    // Messages without an id, such as keep's callback notification, are not answers and are
    // skipped. Answers inside a batch array are counted one by one.
    auto count = [&](const json& answer) {
        if (!answer.contains("id")) return;
        ++times[answer["id"].dump()];
        last[answer["id"].dump()] = answer;
    };
    for (const auto& message : got) {
        if (message.is_array()) for (const auto& answer : message) count(answer);
        else count(message);
    }
    EXPECT_EQ(times, (std::map<std::string, int>{{"1", 1}, {"2", 1}, {"3", 1}, {"4", 1}, {"5", 1}, {"6", 1}}));
    const json ended{{"code", -32000}, {"message", JsonRpcServer::kInputEndedMessage}, {"data", json::object()}};
    for (const char* id : {"1", "2", "3", "5"}) EXPECT_EQ(last[id]["error"], ended) << id;
    EXPECT_EQ(last["6"]["result"], json::object());
    // Once everything is ended, nothing is left open.
    EXPECT_EQ(server.endOpenCalls(), 0u);
}

// What each line written is, in order: "array", "answer <id>" or "event <n>".
std::vector<std::string> kinds(const std::vector<json>& messages) {
    // Only event notifications are expected to lack an id, so everything else is read as an event
    // carrying params.data.n.
    std::vector<std::string> out;
    for (const auto& message : messages) {
        if (message.is_array()) out.push_back("array");
        else if (message.contains("id")) out.push_back("answer " + message["id"].dump());
        else out.push_back("event " + message["params"]["data"]["n"].dump());
    }
    return out;
}

// The events an addListener lets out follow its answer: in a batch, the
// batch's array, and events of that name sent meanwhile wait behind them.
TEST_F(JsonRpcTransportTest, EventsAListenerInABatchLetsOutFollowTheBatchsArray) {
    const std::string listen = request("l", "Echo.addListener", {{"eventName", "ping"}});
    struct Case {
        std::string name;
        std::string message;
        std::vector<std::string> lines;
    } cases[] = {
        {"on its own", listen, {"answer \"l\"", "event 1"}},
        {"first in a batch", "[" + listen + "," + request(1, "Echo.echo") + "]", {"array", "event 1"}},
        {"last in a batch", "[" + request(1, "Echo.echo") + "," + listen + "]", {"array", "event 1"}},
        {"a notification in a batch",
         "[" + notification("Echo.addListener", {{"eventName", "ping"}}) + "," + request(1, "Echo.echo") + "]",
         {"array", "event 1"}},
        {"refused in a batch", "[" + request("l", "Echo.addListener") + "," + request(1, "Echo.echo") + "]", {"array"}},
    };
    for (const auto& c : cases) {
        // Each case starts with no Echo listeners and one ping emitted with true. Per these
        // expectations, such an event is held until a listener takes it.
        runtime.events().removeAllListeners("Echo");
        runtime.events().emit("Echo", "ping", {{"n", 1}}, true);
        // answers() rereads all output, so the count of lines already written lets each case keep
        // only its own.
        const std::size_t before = answers({}).size();
        auto got = answers({c.message});
        got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(kinds(got), c.lines) << c.name;
    }
}

// A batch that holds a kept-open call is answered when that call is
// released, and its listener's events (held ones and new ones) wait until then.
TEST_F(JsonRpcTransportTest, ABatchsListenerEventsWaitForItsKeptOpenCall) {
    // Ping 1 is emitted before any listener and held. Ping 2 comes after the listener is added,
    // yet both are expected only once the batch's array has gone out.
    runtime.events().emit("Echo", "ping", {{"n", 1}}, true);
    auto got = answers({"[" + request("l", "Echo.addListener", {{"eventName", "ping"}}) + "," + request(1, "Echo.hold") +
                        "]"});
    runtime.events().emit("Echo", "ping", {{"n", 2}}, false);
    runtime.events().emit("Echo", "other", {{"n", 3}}, true);  // no listener: held by the router, not here
    // While the held call keeps the batch open, nothing at all is written.
    EXPECT_EQ(kinds(answers({})), std::vector<std::string>{});
    echo->answerHeld();
    EXPECT_EQ(kinds(answers({})), (std::vector<std::string>{"array", "event 1", "event 2"}));
    runtime.events().emit("Echo", "ping", {{"n", 4}}, false);
    // With the batch answered, a new ping goes straight out as the last line.
    EXPECT_EQ(kinds(answers({})).back(), "event 4") << "the hold ended with the batch";
}

// A reader that went away ends serving while input stays open, as its end would.
TEST_F(JsonRpcTransportTest, AClosedOutputEndsServing) {
    // Ignoring SIGPIPE makes a write to a pipe with no reader fail with EPIPE instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    int toProgram[2], fromProgram[2];
    ASSERT_EQ(pipe(toProgram), 0);
    ASSERT_EQ(pipe(fromProgram), 0);
    // Closing the read end leaves the output pipe with no reader.
    close(fromProgram[0]);
    std::FILE* closed = fdopen(fromProgram[1], "w");
    auto closedOutput = std::make_shared<JsonRpcOutput>(closed);
    JsonRpcServer closedServer{runtime, closedOutput, clockMethods(clock), {"x", "1"}};
    const std::string input = request(1, "Echo.echo") + "\n" + request(2, "Echo.echo") + "\n";
    ASSERT_EQ(write(toProgram[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    // Serving is expected to stop on the failed write even though input never reaches its end.
    closedServer.serve(toProgram[0]);  // returns although toProgram[1] is still open
    runtime.waitForCallThreads();
    EXPECT_TRUE(closedOutput->isClosed());
    EXPECT_EQ(closedOutput->closedReason(), std::strerror(EPIPE));
    // Once the output is closed, further writes are expected to be dropped without failing.
    closedOutput->write("{}");  // dropped, not an error
    close(toProgram[0]);
    close(toProgram[1]);
    std::fclose(closed);
}

}  // namespace
