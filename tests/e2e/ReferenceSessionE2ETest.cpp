// The worked session of the reference (docs/session.md), run against the
// program: the page's configuration, its requests in, its answers and events
// out, the files it says are below the root, and its standard-error lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/e2e/DocsPages.h"
#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;

struct Session {
    json configuration;                  // the page's first JSON block
    std::vector<std::string> exchange;   // every "-->" and "<--" line, in order
    std::vector<std::string> files;      // the paths listed below "device/"
    std::vector<std::string> logLines;   // the block after "Standard error ..."
    std::vector<std::string> laterLines; // the block after "Once ...": lines that come only in a long session
};

Session readSession() {
    Session session;
    for (const auto& block : readDocsBlocks("session.md")) {
        std::string text;
        for (const auto& line : block.lines) text += line + "\n";
        if (block.info == "json" && session.configuration.is_null()) session.configuration = json::parse(text);
        else if (block.before.rfind("Standard error", 0) == 0) session.logLines = block.lines;
        else if (block.before.find("among them") != std::string::npos)
            session.laterLines = block.lines;
        for (const auto& line : block.lines) {
            if (line.rfind("--> ", 0) == 0 || line.rfind("<-- ", 0) == 0) session.exchange.push_back(line);
            else if (line.rfind("device/", 0) == 0) session.files.push_back(line.substr(0, line.find(' ')));
        }
    }
    return session;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ReferenceSessionE2E, TheWorkedSessionRunsAsThePageShows) {
    const Session session = readSession();
    ASSERT_TRUE(session.configuration.is_object());
    ASSERT_GE(session.exchange.size(), 10u);
    ASSERT_FALSE(session.files.empty());
    ASSERT_FALSE(session.logLines.empty()) << "no standard-error block in docs/session.md";
    ASSERT_FALSE(session.laterLines.empty()) << "no block of later standard-error lines in docs/session.md";

    ProgramHarness program(ProgramHarness::Options{{}, session.configuration, std::nullopt});
    replayExchange(program, session.exchange, "docs/session.md");

    for (const auto& file : session.files)
        EXPECT_TRUE(std::filesystem::exists(program.root() / file)) << file << " is not below the root";
    std::ifstream database(program.root() / "device/home/Documents/notesSQLite.db", std::ios::binary);
    std::string header(16, '\0');
    database.read(header.data(), static_cast<std::streamsize>(header.size()));
    EXPECT_NE(header.rfind("SQLite format 3", 0), 0u) << "the database is not encrypted";

    // The page shows the lines of the default log level (info); the splash
    // screen's line comes only when the session outlasts its time-out.
    std::vector<std::string> logged;
    for (const auto& line : linesOf(program.standardError()))
        if (std::find(session.laterLines.begin(), session.laterLines.end(), line) == session.laterLines.end())
            logged.push_back(line);
    EXPECT_EQ(logged.size(), session.logLines.size()) << program.standardError();
    for (std::size_t i = 0; i < std::min(logged.size(), session.logLines.size()); ++i)
        EXPECT_TRUE(matchesWithEllipsis(session.logLines[i], logged[i]))
            << "shown:  " << session.logLines[i] << "\nlogged: " << logged[i];
    EXPECT_EQ(program.standardError().find("correct horse"), std::string::npos) << "a passphrase reached the log";
}

}  // namespace
