// The application shell over the transport, as the web application sees it.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/ProgramHarness.h"

namespace {

TEST(AppStateE2E, GetInfoAnswersFromTheBundle) {
    ProgramHarness program;
    auto answer = program.call("App.getInfo");
    ASSERT_TRUE(answer.contains("result")) << answer;
    EXPECT_EQ(answer["result"]["name"], "Pellora");
    EXPECT_EQ(answer["result"]["version"], "1.0.0");
    // Exactly four fields, so an added or missing field fails the test.
    EXPECT_EQ(answer["result"].size(), 4u);
}

TEST(AppStateE2E, TransportErrors) {
    ProgramHarness program;
    // -32601 is the JSON-RPC "method not found" code, expected for an unknown method, an unknown
    // plugin and an unknown simulator method alike.
    EXPECT_EQ(program.call("App.noSuchMethod")["error"]["code"], -32601);
    EXPECT_EQ(program.call("NoSuchPlugin.getInfo")["error"]["code"], -32601);
    EXPECT_EQ(program.call("sim/noSuchThing")["error"]["code"], -32601);

    program.sendRaw("this is not json");
    // An unparseable line has no id to echo, so the answer is awaited under a null id; -32700 is
    // the JSON-RPC parse error.
    auto parseError = program.waitForAnswer(nullptr);
    EXPECT_EQ(parseError["error"]["code"], -32700);

    // The program goes on after a bad line; unimplemented methods have their own code.
    auto exitApp = program.call("App.exitApp");
    EXPECT_EQ(exitApp["error"]["code"], -32001);
    EXPECT_TRUE(program.call("App.getInfo").contains("result"));
}

TEST(AppStateE2E, HostileLinesAreAnsweredAndTheProgramGoesOn) {
    // 100000 nested arrays, valid JSON but far deeper than a request should be.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        std::string name;
        std::string line;
        nlohmann::json id;
        int code;
    } cases[] = {
        {"NUL byte", std::string("ab\0cd", 5), nullptr, -32700},
        // Read as U+FFFD: a method by that name is not found, and its id is answered.
        {"invalid UTF-8", "{\"jsonrpc\":\"2.0\",\"id\":\"utf8\",\"method\":\"App.getInfo\xff\"}", "utf8", -32601},
        {"deep nesting", "{\"jsonrpc\":\"2.0\",\"method\":\"App.getInfo\",\"params\":{\"a\":" + deep + "},\"id\":\"deep\"}",
         "deep", -32600},
        {"deep garbage", std::string(1000000, '{'), nullptr, -32700},
        {"array params", "{\"jsonrpc\":\"2.0\",\"id\":\"p\",\"method\":\"App.getInfo\",\"params\":[1]}", "p", -32602},
        {"object id", "{\"jsonrpc\":\"2.0\",\"id\":{},\"method\":\"App.getInfo\"}", nullptr, -32600},
        {"not an object", "\"text\"", nullptr, -32600},
        {"line past the limit", std::string(65 << 20, 'x'), nullptr, -32700},
    };
    ProgramHarness program;
    for (const auto& c : cases) {
        program.sendRaw(c.line);
        auto answer = program.waitForAnswer(c.id);
        EXPECT_EQ(answer["error"]["code"], c.code) << c.name << ": " << answer;
        // After every hostile line an ordinary call must still get a result, proving the program
        // kept serving.
        EXPECT_TRUE(program.call("App.getInfo").contains("result")) << c.name;
    }
    // A last line without its line end is still served.
    program.sendBytes(R"({"jsonrpc":"2.0","id":"last","method":"App.getInfo"})");
    // Closing input ends the last line, which must still be answered before the program exits with
    // status 0.
    program.closeInput();
    EXPECT_EQ(program.waitForExit(), 0);
    // Checked after exit: the answer was written before the program ended.
    EXPECT_TRUE(program.waitForAnswer("last").contains("result"));
}

TEST(AppStateE2E, UrlOpenWaitsForItsFirstListener) {
    ProgramHarness program;
    // No URL has been opened yet, so the launch URL is an empty object.
    EXPECT_EQ(program.call("App.getLaunchUrl")["result"], nlohmann::json::object());
    auto opened = program.call("sim/openUrl", {{"url", "pellora://item/7?x=1"},
                                               {"options", {{"sourceApplication", "com.mail"}, {"openInPlace", true}}}});
    EXPECT_EQ(opened["result"]["handled"], true);
    program.collect();
    // With no listener yet, the opened URL must not have been sent as an event.
    for (const auto& n : program.notifications()) EXPECT_FALSE(isEvent(n, "App", "appUrlOpen")) << n;

    EXPECT_TRUE(program.call("App.addListener", {{"eventName", "appUrlOpen"}}).contains("result"));
    // Adding the first listener delivers the URL open that was held back.
    auto event = program.waitForEvent("App", "appUrlOpen");
    // The options come back with an "ios" prefix; openInPlace true is expected as an empty string.
    EXPECT_EQ(event["data"], (nlohmann::json{{"url", "pellora://item/7?x=1"},
                                             {"iosSourceApplication", "com.mail"},
                                             {"iosOpenInPlace", ""}}));
    EXPECT_EQ(program.call("App.getLaunchUrl")["result"]["url"], "pellora://item/7?x=1");

    // A universal link gives the same event to the listener now present.
    program.call("sim/continueActivity", {{"webpageURL", "https://pellora.app/o/1"}});
    EXPECT_EQ(program.waitForEvent("App", "appUrlOpen")["data"]["url"], "https://pellora.app/o/1");
}

TEST(AppStateE2E, BackgroundAndForegroundInPlatformOrder) {
    ProgramHarness program;
    // Listeners are added first, since events without one are dropped, as the next test shows.
    for (const char* name : {"appStateChange", "pause", "resume"})
        program.call("App.addListener", {{"eventName", name}});
    program.call("sim/appState", {{"state", "background"}});
    EXPECT_EQ(program.call("App.getState")["result"]["isActive"], false);
    program.call("sim/appState", {{"state", "active"}});
    EXPECT_EQ(program.call("App.getState")["result"]["isActive"], true);
    program.collect();

    std::vector<std::string> seen;
    for (const auto& n : program.notifications()) {
        // Only event notifications count; answers and other messages are skipped.
        if (n.value("method", "") != "event") continue;
        std::string item = n["params"]["event"];
        // The active flag is appended so both state changes can be told apart in the expected
        // order.
        if (item == "appStateChange") item += n["params"]["data"]["isActive"].get<bool>() ? ":true" : ":false";
        seen.push_back(item);
    }
    // Going to the background reports the state change before pause; coming back reports resume
    // before the state change.
    EXPECT_EQ(seen, (std::vector<std::string>{"appStateChange:false", "pause", "resume", "appStateChange:true"}));
}

TEST(AppStateE2E, EventsWithoutListenersAreDroppedAndListenersCanBeRemoved) {
    ProgramHarness program;
    // Sent before any listener exists, so this state event is dropped rather than held for later.
    program.call("sim/appState", {{"state", "inactive"}});
    program.call("App.getState");  // answers on the main queue, after the state event was handed on
    program.call("App.addListener", {{"eventName", "appStateChange"}});
    // Removes the listener just added, so the following state change also has no one to receive
    // it.
    program.call("App.removeAllListeners");
    program.call("sim/appState", {{"state", "active"}});
    program.collect();
    // No event of any kind may appear among the collected notifications.
    for (const auto& n : program.notifications()) EXPECT_NE(n.value("method", ""), "event") << n;
}

class AppLanguageE2E : public DeviceRootTest {
protected:
    AppLanguageE2E() : DeviceRootTest("pellora-language-e2e-") {}

    // Writes the bundle's information dictionary before the program starts, so it is read at
    // launch.
    ProgramHarness& start(const nlohmann::json& info) {
        std::filesystem::create_directories(root_ / "device/bundle");
        std::ofstream(root_ / "device/bundle/Info.json") << info.dump();
        return startOnRoot();
    }

    // Sets the device's language list through sim/device, then asks for the language the
    // application would use.
    nlohmann::json languageFor(const nlohmann::json& languages) {
        auto device = program_->call("sim/device", {{"languages", languages}});
        EXPECT_TRUE(device.contains("result")) << device;
        return program_->call("App.getAppLanguage")["result"]["value"];
    }
};

// The bundle's localisation that serves the device's languages best, in their order.
TEST_F(AppLanguageE2E, TheDevicesLanguagesPickTheBundlesLocalisation) {
    start({{"CFBundleLocalizations", {"fr", "de", "en", "zh-Hans", "zh-Hant", "pt", "pt-PT", "sr-Cyrl", "sr-Latn", "es-MX"}},
           {"CFBundleDevelopmentRegion", "en"}});
    const struct {
        nlohmann::json languages;
        const char* expected;
    } cases[] = {
        {{"de-DE"}, "de"},
        {{"ja-JP", "fr-CA", "de"}, "fr"},   // the first language the bundle serves
        {{"EN_gb"}, "en"},                  // letter case and "_" aside
        {{"zh-Hant-TW"}, "zh-Hant"},        // the last subtags dropped
        {{"zh-TW"}, "zh-Hant"},             // the region's likely script
        {{"zh-HK"}, "zh-Hant"},
        {{"zh-Hant-HK"}, "zh-Hant"},        // the script given, in another region
        {{"zh-CN"}, "zh-Hans"},
        {{"zh-SG"}, "zh-Hans"},
        {{"pt-BR"}, "pt"},                  // the region agrees: "pt" is likely Brazil's
        {{"pt-PT"}, "pt-PT"},
        {{"sr-Latn"}, "sr-Latn"},
        {{"sr-Cyrl-RS"}, "sr-Cyrl"},
        {{"sr"}, "sr-Cyrl"},                // the language's likely script
        {{"sr-ME"}, "sr-Latn"},
        {{"es-ES"}, "es-MX"},               // another region of the language and script
        {nlohmann::json::array(), "en"},    // no languages: the development region
        {{"ja-JP"}, "en"},                  // none served: the development region
    };
    // The language list is printed with any failure to show which case broke.
    for (const auto& c : cases) EXPECT_EQ(languageFor(c.languages), c.expected) << c.languages;
}

// A language written in another script is not served by the bundle's one.
TEST_F(AppLanguageE2E, AnotherScriptOfTheLanguageServesNoPreference) {
    start({{"CFBundleLocalizations", {"zh-Hans", "sr-Latn", "en"}}, {"CFBundleDevelopmentRegion", "en"}});
    // The bundle serves only simplified Chinese, and a traditional-script region does not accept
    // it, so the development region is used.
    EXPECT_EQ(languageFor({"zh-TW"}), "en");
    // sr-Cyrl is not served by sr-Latn and zh-HK not by zh-Hans, so the third language, zh-SG,
    // picks zh-Hans.
    EXPECT_EQ(languageFor({"sr-Cyrl", "zh-HK", "zh-SG"}), "zh-Hans");
}

TEST_F(AppLanguageE2E, ABundleWithoutLocalisationsOrRegionHasNoLanguage) {
    start({{"CFBundleIdentifier", "app.test"}});
    // With neither localisations nor a development region there is no language at all, reported as
    // null.
    EXPECT_EQ(languageFor({"de-DE"}), nullptr);
}

TEST(AppStateE2E, EndOfInputEndsTheProgramCleanly) {
    ProgramHarness program;
    // send returns the id without waiting, so input can be closed while the request may still be
    // in flight.
    int id = program.send("App.getInfo");
    program.closeInput();
    EXPECT_EQ(program.waitForExit(), 0);
    // The request sent just before end of input is still answered.
    EXPECT_TRUE(program.waitForAnswer(id).contains("result"));
}

}  // namespace
