/*
 * Reads the Markdown pages under the docs folder of PELLORA_SOURCE and splits them into fenced
 * blocks, each with the HTML-comment directives written before it. It then replays exchanges from
 * those blocks against a running program. Expected messages may use the ellipsis as a wildcard:
 * parseExpected turns "{...}" into it, and matchesExpected accepts any value for a bare ellipsis,
 * or any string matching the text around one. replayExchange sends each "-->" request only after
 * every "<--" line shown before it has arrived, pairing answers by id and notifications by stream.
 * At the end it checks that nothing was left unheard or unshown.
 */
#include "tests/e2e/DocsPages.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// Used both as a whole value that matches anything and as a wildcard inside strings.
const std::string kEllipsis = "\xE2\x80\xA6";  // "…"

// Only spaces and tabs are cut, and a line holding nothing else gives "".
std::string trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Notifications of one stream keep their order; different streams are not ordered.
std::string streamOf(const json& message) {
    const std::string method = message.value("method", "");
    const json params = message.value("params", json::object());
    // The callback id is compared as dumped JSON, so the number 1 and the string "1" are different
    // streams.
    if (method == "callback" && params.is_object()) return "callback " + params.value("id", json()).dump();
    if (method == "event" && params.is_object())
        return "event " + params.value("plugin", "") + "." + params.value("event", "");
    return method;
}

// Messages with a method are requests or notifications, so only an id without a method marks an
// answer.
bool isAnswer(const json& message) { return message.contains("id") && !message.contains("method"); }

}  // namespace

std::filesystem::path docsFolder() {
    const char* source = std::getenv("PELLORA_SOURCE");
    // Throws rather than fall back to a relative docs folder.
    if (!source) throw std::runtime_error("PELLORA_SOURCE is not set");
    return std::filesystem::path(source) / "docs";
}

std::vector<std::string> docsPages() {
    std::vector<std::string> pages;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(docsFolder()))
        if (entry.is_regular_file() && entry.path().extension() == ".md")
            pages.push_back(entry.path().lexically_relative(docsFolder()).generic_string());
    // Paths are relative to docs/ with forward slashes, and sorting gives the pages a fixed order.
    std::sort(pages.begin(), pages.end());
    return pages;
}

std::vector<DocsBlock> readDocsBlocks(const std::string& page) {
    std::ifstream in(docsFolder() / page);
    if (!in) throw std::runtime_error("cannot read docs/" + page);
    std::vector<DocsBlock> blocks;
    std::vector<std::string> directives;
    std::string prose;
    bool inBlock = false;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // Any line starting with three backticks toggles the block, and a closing fence's text is
        // ignored.
        if (line.rfind("```", 0) == 0) {
            if (inBlock) {
                inBlock = false;
            } else {
                inBlock = true;
                // The opening fence's text after the backticks becomes the block's info, such as
                // "json"; the directives collected since the previous opening fence and the last
                // prose line go with it.
                blocks.push_back({page, number, trimmed(line.substr(3)), {}, std::move(directives), prose});
                // Clearing after the move leaves the list surely empty for the next block.
                directives.clear();
            }
        } else if (inBlock) {
            blocks.back().lines.push_back(line);
        } else if (auto text = trimmed(line); text.rfind("<!--", 0) == 0 && text.size() >= 7 &&
                                              text.compare(text.size() - 3, 3, "-->") == 0) {
            // A directive is a whole line "<!-- ... -->"; seven characters is the shortest one,
            // "<!---->", and its inside is trimmed.
            directives.push_back(trimmed(text.substr(4, text.size() - 7)));
        } else if (!text.empty()) {
            // prose is the last non-blank, non-directive line outside a block.
            prose = text;
        }
    }
    return blocks;
}

// A bare "name" gives "", and "name: value" gives the trimmed value; for example, "replay-file:
// a/b = x" gives "a/b = x", while "names" matches neither.
std::vector<std::string> directiveValues(const DocsBlock& block, const std::string& name) {
    std::vector<std::string> values;
    for (const auto& directive : block.directives) {
        if (directive == name) values.push_back("");
        else if (directive.rfind(name + ":", 0) == 0) values.push_back(trimmed(directive.substr(name.size() + 1)));
    }
    return values;
}

std::string directiveValue(const DocsBlock& block, const std::string& name, bool* present) {
    auto values = directiveValues(block, name);
    // present tells a bare directive, whose value is "", apart from an absent one.
    if (present) *present = !values.empty();
    return values.empty() ? "" : values.front();
}

json parseExpected(const std::string& text) {
    std::string replaced = text;
    // "{...}" is not JSON, so each one becomes the ellipsis string before parsing;
    // {"result":{...}} parses as {"result":"…"}.
    for (std::size_t at = 0; (at = replaced.find("{...}", at)) != std::string::npos;)
        replaced.replace(at, 5, "\"" + kEllipsis + "\"");
    return json::parse(replaced);
}

bool matchesWithEllipsis(const std::string& pattern, const std::string& text) {
    auto cut = pattern.find(kEllipsis);
    if (cut == std::string::npos) return pattern == text;
    const std::string head = pattern.substr(0, cut), rest = pattern.substr(cut + kEllipsis.size());
    // The text must start with the part before the first ellipsis. The rest of the pattern is then
    // tried at every later offset, recursively for further ellipses; for "ab…z" against "abcdz",
    // the rest "z" is tried on "cdz", "dz" and finally "z".
    if (text.compare(0, head.size(), head) != 0) return false;
    // from reaches text.size(), so an ellipsis can stand for nothing.
    for (std::size_t from = head.size(); from <= text.size(); ++from)
        if (matchesWithEllipsis(rest, text.substr(from))) return true;
    return false;
}

bool matchesExpected(const json& expected, const json& actual) {
    if (expected.is_string()) {
        const auto& pattern = expected.get_ref<const std::string&>();
        if (pattern == kEllipsis) return true;
        // A string holding an ellipsis matches only a string, and a string without one falls
        // through to plain equality.
        if (pattern.find(kEllipsis) != std::string::npos)
            return actual.is_string() && matchesWithEllipsis(pattern, actual.get_ref<const std::string&>());
    }
    if (expected.is_object()) {
        // Objects must have the same number of keys, so an extra key in the answer fails the
        // match.
        if (!actual.is_object() || actual.size() != expected.size()) return false;
        for (auto it = expected.begin(); it != expected.end(); ++it)
            if (!actual.contains(it.key()) || !matchesExpected(it.value(), actual[it.key()])) return false;
        return true;
    }
    if (expected.is_array()) {
        if (!actual.is_array() || actual.size() != expected.size()) return false;
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (!matchesExpected(expected[i], actual[i])) return false;
        return true;
    }
    return expected == actual;
}

void replayExchange(ProgramHarness& program, const std::vector<std::string>& lines, const std::string& where) {
    SCOPED_TRACE(where);
    std::vector<json> shown;  // "<--" lines not yet awaited
    std::vector<json> requestIds;
    std::set<std::string> answeredIds;
    // Waits for every shown message in order: answers by their id, notifications by the next one
    // heard on the same stream.
    auto awaitShown = [&] {
        for (const auto& expected : shown) {
            if (isAnswer(expected)) {
                // The id is recorded as shown even if the wait or match fails, so the final check
                // reports only ids never shown.
                answeredIds.insert(expected["id"].dump());
                auto answer = program.waitForAnswer(expected["id"]);
                EXPECT_TRUE(matchesExpected(expected, answer)) << "shown:  " << expected.dump() << "\nanswer: " << answer.dump();
            } else {
                const auto stream = streamOf(expected);
                auto heard = program.waitForNotification([&](const json& m) { return streamOf(m) == stream; });
                EXPECT_TRUE(matchesExpected(expected, heard)) << "shown: " << expected.dump() << "\nheard: " << heard.dump();
            }
        }
        shown.clear();
    };
    for (const auto& line : lines) {
        if (line.rfind("--> ", 0) == 0) {
            // Shown messages are awaited first, so a request goes out only after what the page
            // shows happening before it.
            awaitShown();
            const auto request = json::parse(line.substr(4));
            if (request.contains("id")) requestIds.push_back(request["id"]);
            program.sendRaw(line.substr(4));
        } else if (line.rfind("<-- ", 0) == 0) {
            shown.push_back(parseExpected(line.substr(4)));
        }
    }
    // Lines shown after the last request are awaited too.
    awaitShown();
    program.closeInput();
    EXPECT_EQ(program.waitForExit(), 0) << program.standardError();
    // After the exit, any notification never awaited is left over, and each one is a failure.
    for (const auto& left : program.notifications()) ADD_FAILURE() << "heard but not shown: " << left.dump();
    // Every request with an id must have its answer shown on the page.
    for (const auto& id : requestIds)
        EXPECT_TRUE(answeredIds.count(id.dump())) << "the answer to request " << id.dump() << " is not shown";
}
