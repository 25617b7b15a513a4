#pragma once
// The reference's pages (docs/) read as a newcomer reads them: their fenced
// blocks, and the JSON-RPC exchanges in them ("-->" what the web application
// sends, "<--" what the program writes) replayed against the program.
//
// In an expected line, "…" stands for any text inside a string, a string that
// is "…" alone for any value, and "{...}" for any value.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ProgramHarness.h"

struct DocsBlock {
    std::string page;                     // relative to docs/
    int line = 0;                         // of the opening fence, from 1
    std::string info;                     // the fence's info string ("json", "")
    std::vector<std::string> lines;       // between the fences
    std::vector<std::string> directives;  // "<!-- name: value -->" lines since the previous block, inner text
    std::string before;                   // the last line of prose before the block
};

// The source tree's docs/ (from PELLORA_SOURCE); throws when it is not set.
std::filesystem::path docsFolder();
// Every page below docs/, sorted by path.
std::vector<std::string> docsPages();
std::vector<DocsBlock> readDocsBlocks(const std::string& page);

// The value of directive `name` before the block ("" when absent or empty);
// `present` tells the two apart.
std::string directiveValue(const DocsBlock& block, const std::string& name, bool* present = nullptr);
std::vector<std::string> directiveValues(const DocsBlock& block, const std::string& name);

// An expected line as JSON, with the wildcards above turned into "…".
nlohmann::json parseExpected(const std::string& text);
// Whether `actual` is what `expected` shows (wildcards as above).
bool matchesExpected(const nlohmann::json& expected, const nlohmann::json& actual);
// Whether `text` matches `pattern`, where "…" stands for any text.
bool matchesWithEllipsis(const std::string& pattern, const std::string& text);

// Replays the "-->" and "<--" lines in order, as a careful client would: before
// each request it waits for every answer and notification shown above it, and
// at the end for the rest; then it closes the input and expects exit 0. Each
// awaited line must match, no notification may be left over, and every request
// must have its answer shown. Failures are reported with `where` (page and line).
void replayExchange(ProgramHarness& program, const std::vector<std::string>& lines, const std::string& where);
