// The worked session of the reference (docs/session.md), run against the
// program: the page's requests in, the page's answers and events out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;

struct Session {
    json configuration;
    std::vector<std::string> requests;  // the "-->" lines
    std::vector<json> expected;         // the "<--" lines
};

Session readSession(const std::filesystem::path& page) {
    std::ifstream in(page);
    Session session;
    bool inConfiguration = false;
    for (std::string line; std::getline(in, line);) {
        if (inConfiguration) {
            session.configuration = json::parse(line);  // the page's first JSON block
            inConfiguration = false;
        } else if (line == "```json" && session.configuration.is_null()) {
            inConfiguration = true;
        } else if (line.rfind("--> ", 0) == 0) {
            session.requests.push_back(line.substr(4));
        } else if (line.rfind("<-- ", 0) == 0) {
            session.expected.push_back(json::parse(line.substr(4)));
        }
    }
    return session;
}

TEST(ReferenceSessionE2E, TheWorkedSessionAnswersAsThePageShows) {
    const char* source = std::getenv("PELLORA_SOURCE");
    ASSERT_TRUE(source) << "PELLORA_SOURCE is not set";
    Session session = readSession(std::filesystem::path(source) / "docs/session.md");
    ASSERT_TRUE(session.configuration.is_object());
    ASSERT_GE(session.requests.size(), 5u);

    ProgramHarness program(ProgramHarness::Options{{}, session.configuration, std::nullopt});
    for (const auto& request : session.requests) program.sendRaw(request);
    program.closeInput();
    ASSERT_EQ(program.waitForExit(), 0) << program.standardError();
    std::vector<json> events;
    for (const auto& message : session.expected) {
        if (message.contains("id")) EXPECT_EQ(program.waitForAnswer(message["id"]), message);
        else events.push_back(message);
    }
    std::vector<json> heard;
    for (const auto& n : program.notifications())
        if (n.value("method", "") == "event") heard.push_back(n);
    EXPECT_EQ(heard, events);
    EXPECT_EQ(program.standardError().find("correct horse"), std::string::npos) << "a passphrase reached the log";
}

}  // namespace
