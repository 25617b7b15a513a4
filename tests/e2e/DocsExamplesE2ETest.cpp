// Every example of the reference (docs/) run against the program as written:
// exchanges replayed, lists of requests answered, configurations loaded. A
// block that shows only a part of a conversation, or the shape of a value,
// says so with "<!-- excerpt: why -->" before it. Before an example:
//   <!-- replay-root: DIR -->             the device root the example spells (the test uses its own)
//   <!-- replay-file: PATH = TEXT -->     a file below the device root, there before the start
//   <!-- replay-option: --manual-clock --> a command-line option
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/e2e/DocsPages.h"
#include "tests/support/ProgramHarness.h"

namespace {

using nlohmann::json;

// Examples that a test of their own replays.
struct ReplayedElsewhere {
    const char* page;
    const char* method;  // the example that calls it; "" for every block of the page
    const char* test;
};
const ReplayedElsewhere kReplayedElsewhere[] = {
    {"session.md", "", "ReferenceSessionE2E"},
    {"plugins/Geolocation.md", "Geolocation.watchPosition", "TransportOrderE2E"},
};

enum class Kind { excerpt, replayedElsewhere, exchange, requests, configuration, text, unmarked };

bool isRequest(const json& message) {
    return message.is_object() && message.contains("jsonrpc") && message.contains("method") && message.contains("id");
}

Kind kindOf(const DocsBlock& block) {
    bool excerpt = false;
    directiveValue(block, "excerpt", &excerpt);
    if (excerpt) return Kind::excerpt;
    std::string joined;
    for (const auto& line : block.lines) joined += line + "\n";
    for (const auto& elsewhere : kReplayedElsewhere)
        if (block.page == elsewhere.page && joined.find(elsewhere.method) != std::string::npos)
            return Kind::replayedElsewhere;
    for (const auto& line : block.lines)
        if (line.rfind("--> ", 0) == 0 || line.rfind("<-- ", 0) == 0) return Kind::exchange;
    if (block.info != "json") return Kind::text;  // a command line, a folder tree, a message
    if (auto whole = json::parse(joined, nullptr, false); !whole.is_discarded()) {
        bool configuration = whole.is_object();
        for (const auto& [key, value] : whole.items()) configuration = configuration && (key == "app" || key == "plugins");
        return configuration ? Kind::configuration : Kind::unmarked;
    }
    for (const auto& line : block.lines) {
        if (line.empty()) continue;
        if (!isRequest(json::parse(line, nullptr, false))) return Kind::unmarked;
    }
    return Kind::requests;
}

std::vector<DocsBlock> blocksOfKind(Kind kind) {
    std::vector<DocsBlock> found;
    for (const auto& page : docsPages())
        for (auto& block : readDocsBlocks(page))
            if (kindOf(block) == kind) found.push_back(std::move(block));
    return found;
}

std::string where(const DocsBlock& block) { return "docs/" + block.page + ":" + std::to_string(block.line); }

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// A device of the example's own, laid out as its directives say, with the program started on it.
class ExampleDevice {
public:
    explicit ExampleDevice(const DocsBlock& block) {
        folder_ = std::filesystem::temp_directory_path() / ("pellora-docs-" + std::to_string(::getpid()) + "-" +
                                                           std::to_string(block.line) + "-" + std::to_string(counter_++));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        spelledRoot_ = directiveValue(block, "replay-root");
        for (const auto& file : directiveValues(block, "replay-file")) {
            auto equals = file.find(" = ");
            auto path = device() / file.substr(0, equals);
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << (equals == std::string::npos ? "" : file.substr(equals + 3));
        }
        ProgramHarness::Options options{directiveValues(block, "replay-option"), std::nullopt, folder_ / "run"};
        program_ = std::make_unique<ProgramHarness>(options);
        for (const auto& line : block.lines) lines_.push_back(replaced(line, spelledRoot_, device().string()));
    }
    ~ExampleDevice() {
        program_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    ProgramHarness& program() { return *program_; }
    // The block's lines, with the spelled device root turned into this one.
    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::filesystem::path device() const { return folder_ / "run" / "device"; }

    static inline int counter_ = 0;
    std::filesystem::path folder_;
    std::string spelledRoot_;
    std::vector<std::string> lines_;
    std::unique_ptr<ProgramHarness> program_;
};

TEST(DocsExamplesE2E, EveryExampleIsReplayedOrMarkedAsAnExcerpt) {
    int examples = 0;
    for (const auto& page : docsPages()) {
        for (const auto& block : readDocsBlocks(page)) {
            const Kind kind = kindOf(block);
            EXPECT_NE(kind, Kind::unmarked) << where(block)
                                            << ": a JSON block that is neither a list of requests nor a configuration; "
                                               "replay it as an exchange or mark it <!-- excerpt: why -->";
            if (kind == Kind::excerpt) {
                EXPECT_FALSE(directiveValue(block, "excerpt").empty()) << where(block) << ": say why";
            }
            if (kind == Kind::exchange || kind == Kind::requests || kind == Kind::configuration) ++examples;
        }
    }
    EXPECT_GE(examples, 10) << "the pages' examples were not found";
}

TEST(DocsExamplesE2E, EveryExchangeAnswersAsItsPageShows) {
    for (const auto& block : blocksOfKind(Kind::exchange)) {
        ExampleDevice device(block);
        replayExchange(device.program(), device.lines(), where(block));
    }
}

TEST(DocsExamplesE2E, EveryListOfRequestsIsAnswered) {
    for (const auto& block : blocksOfKind(Kind::requests)) {
        SCOPED_TRACE(where(block));
        ExampleDevice device(block);
        std::vector<json> ids;
        for (const auto& line : device.lines()) {
            if (line.empty()) continue;
            ids.push_back(json::parse(line)["id"]);
            device.program().sendRaw(line);
        }
        for (const auto& id : ids) {
            auto answer = device.program().waitForAnswer(id);
            EXPECT_TRUE(answer.contains("result")) << answer.dump();
        }
    }
}

TEST(DocsExamplesE2E, EveryConfigurationStartsTheProgram) {
    for (const auto& block : blocksOfKind(Kind::configuration)) {
        SCOPED_TRACE(where(block));
        std::string text;
        for (const auto& line : block.lines) text += line + "\n";
        ProgramHarness program(ProgramHarness::Options{{}, json::parse(text), std::nullopt});
        auto answer = program.call("App.getInfo");
        EXPECT_TRUE(answer.contains("result")) << answer.dump();
        program.closeInput();
        EXPECT_EQ(program.waitForExit(), 0) << program.standardError();
    }
}

}  // namespace
