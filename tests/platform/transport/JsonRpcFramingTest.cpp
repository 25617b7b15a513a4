// Cutting messages out of the input, in either framing, however the bytes arrive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/transport/JsonRpcFraming.h"

namespace {

// What a reader made of some input: messages and faults in order ("!" marks a fault).
struct Read {
    // Stays empty until the reader reports the framing it chose from the input.
    std::optional<Framing> framing;
    std::vector<std::string> items;
};

// Feeds `input` in pieces of `piece` bytes (0: all at once), then ends it.
Read readAll(const std::string& input, std::size_t piece = 0, FrameReader::Limits limits = {}) {
    Read read;
    FrameReader reader({[&](Framing framing) { read.framing = framing; },
                        [&](std::string&& message) { read.items.push_back(message); },
                        [&](const std::string& fault) { read.items.push_back("!" + fault); }},
                       limits);
    if (piece == 0) piece = input.size() + 1;
    for (std::size_t at = 0; at < input.size(); at += piece) reader.feed(std::string_view(input).substr(at, piece));
    reader.finish();
    return read;
}

// Header framing means a Content-Length header, a blank line, then the body, as the FrameMessage
// test spells out.
std::string framed(const std::string& body) { return frameMessage(Framing::header, body); }

const std::string kMark = "\xEF\xBB\xBF";  // UTF-8's byte order mark

// Feeding the input whole and in pieces of 1, 3 and 17 bytes splits headers, line ends and the
// byte order mark at different points. Every split must give the same framing and items.
TEST(FrameReader, EverySplitOfTheInputGivesTheSameMessages) {
    struct Case {
        std::string name;
        std::string input;
        Framing framing;
        std::vector<std::string> items;
    } cases[] = {
        {"lines", "{\"a\":1}\n{\"b\":2}\r\n\n  \n{\"c\":3}", Framing::newline, {"{\"a\":1}", "{\"b\":2}", "{\"c\":3}"}},
        {"blank lines first", "\n\r\n[1]\n", Framing::newline, {"[1]"}},
        {"blanks before a header", "  " + framed("{}"), Framing::header, {"{}"}},
        {"a NUL byte stays inside its line", std::string("a\0b\n{}\n", 7), Framing::newline, {std::string("a\0b", 3), "{}"}},
        {"text that starts like a header", "Contents\n", Framing::newline, {"Contents"}},
        {"headers", framed("{\"a\":1}") + framed("[2,3]") + framed("{}"), Framing::header, {"{\"a\":1}", "[2,3]", "{}"}},
        {"header names in any case, other headers ignored",
         "content-type: application/vscode-jsonrpc; charset=utf-8\r\nCONTENT-LENGTH:  2\r\n\r\n{}", Framing::header, {"{}"}},
        {"bare line feeds and blank lines between messages", "Content-Length: 2\n\n{}\r\n\r\nContent-Length: 1\r\n\r\n7",
         Framing::header, {"{}", "7"}},
        {"a body holding line ends and header text", framed("{\"t\":\"\\n\"}\r\n\r\nContent-Length: 9"),
         Framing::header, {"{\"t\":\"\\n\"}\r\n\r\nContent-Length: 9"}},
        {"an empty body", "Content-Length: 0\r\n\r\n" + framed("{}"), Framing::header, {"", "{}"}},
        {"an empty body last", framed("{}") + "Content-Length: 0\r\n\r\n", Framing::header, {"{}", ""}},
        {"a line of blanks after a body", framed("{}") + " \t \r\n" + framed("[1]"), Framing::header, {"{}", "[1]"}},
        {"blanks after the last body", framed("{}") + " \r\n\t ", Framing::header, {"{}"}},
        {"blanks before the next header", framed("{}") + " \t" + framed("[1]"), Framing::header, {"{}", "[1]"}},
        // A byte order mark at the very start is no part of the input; anywhere else it is.
        {"a byte order mark before lines", kMark + "{\"a\":1}\n", Framing::newline, {"{\"a\":1}"}},
        {"a byte order mark before a header", kMark + framed("{}") + framed("[1]"), Framing::header, {"{}", "[1]"}},
        {"a byte order mark, then an empty line", kMark + "\n[1]\n", Framing::newline, {"[1]"}},
        {"part of a mark", "\xEF\xBB[1]\n", Framing::newline, {"\xEF\xBB[1]"}},
        {"a mark after the start", "[1]\n" + kMark + "[2]\n", Framing::newline, {"[1]", kMark + "[2]"}},
    };
    // Line framing drops empty and blank-only lines and a trailing carriage return, and keeps NUL
    // bytes; a line end decides it even for text like Contents. Header framing matches names in
    // any case, ignores other headers, takes bare line feeds, reads the body by length alone,
    // allows an empty body and skips blanks between messages. A byte order mark is skipped only at
    // the very start.
    for (const auto& c : cases) {
        for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{17}}) {
            auto read = readAll(c.input, piece);
            EXPECT_EQ(read.framing, c.framing) << c.name << " in pieces of " << piece;
            EXPECT_EQ(read.items, c.items) << c.name << " in pieces of " << piece;
        }
    }
}

// The small limits are set so the 100-byte lines, the long header blocks and the 65-byte body in
// these cases exceed them.
TEST(FrameReader, FaultsAreReportedAndReadingGoesOnWhereItCan) {
    FrameReader::Limits small{64, 48};
    struct Case {
        std::string name;
        std::string input;
        std::vector<std::string> items;
    } cases[] = {
        {"over-long line", std::string(100, 'x') + "\n{}\n", {"!Parse error: line too long", "{}"}},
        {"over-long last line", "{}\n" + std::string(100, 'x'), {"{}", "!Parse error: line too long"}},
        {"over-long header block, length known",
         "Content-Length: 2\r\nX-Padding: " + std::string(60, 'p') + "\r\n\r\n{}" + framed("[1]"),
         {"!Parse error: header too long", "[1]"}},
        {"header past the limit before its Content-Length",
         "Content-Type: " + std::string(200, 't') + "\r\nContent-Length: 2\r\n\r\n{}" + framed("[1]"),
         {"!Parse error: header too long", "[1]"}},
        {"body past the limit is skipped", framed(std::string(65, 'b')) + framed("[1]"),
         {"!Parse error: message too long", "[1]"}},
        {"no Content-Length", "Content-Type: x\r\n\r\n" + framed("[1]"), {"!Parse error: no Content-Length header", "[1]"}},
        {"bad Content-Length", "Content-Length: 2x\r\n\r\n", {"!Parse error: bad Content-Length header"}},
        {"two different lengths", "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", {"!Parse error: bad Content-Length header"}},
        {"a line that is no header", "Content-Length: 2\r\nnonsense\r\n\r\n{}" + framed("[1]"),
         {"!Parse error: malformed header line", "[1]"}},
        {"input ends inside a body", framed("{}") + "Content-Length: 10\r\n\r\n{\"a\"",
         {"{}", "!Parse error: input ended inside a message"}},
        {"input ends inside a header", "Content-Length: 1", {"!Parse error: input ended inside a message header"}},
        // Where a message should begin but none does, reading finds the next header.
        {"a newline message between header messages", framed("[1]") + "{\"id\":2}\n" + framed("[3]"),
         {"[1]", "!Parse error: expected a message header", "[3]"}},
        {"lines and blank lines that begin no message are one fault", framed("[1]") + "junk\n\n{x}\n" + framed("[2]"),
         {"[1]", "!Parse error: expected a message header", "[2]"}},
        {"a body shorter than its Content-Length", "Content-Length: 4\r\n\r\n{\"a\":1}" + framed("[2]") + framed("[3]"),
         {"{\"a\"", "!Parse error: expected a message header", "[2]", "[3]"}},
        {"a body longer than its Content-Length", "Content-Length: 24\r\n\r\n{}" + framed("[2]") + framed("[3]"),
         {"{}Content-Length: 3\r\n\r\n[", "!Parse error: expected a message header", "[3]"}},
        {"a byte order mark before a later header", framed("{}") + kMark + framed("[1]"),
         {"{}", "!Parse error: expected a message header", "[1]"}},
        {"what a wrong length left, past the header limit", "Content-Length: 1\r\n\r\n{\"" + std::string(100, 'x') + "\"}" + framed("[2]"),
         {"{", "!Parse error: expected a message header", "[2]"}},
    };
    // After a fault, reading resumes at the next Content-Length header. A body shorter than its
    // length leaves text that counts as one fault. A longer one swallows the start of the next
    // message: its 24 bytes take {}, the next header and the [ of [2]. Junk lines, blank lines, a
    // late byte order mark and leftovers longer than the header limit each give a single fault
    // before the next header.
    for (const auto& c : cases) {
        for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
            EXPECT_EQ(readAll(c.input, piece, small).items, c.items) << c.name << " in pieces of " << piece;
        }
    }
}

// Framing is decided by content alone. Empty input, blanks only or a lone byte order mark leave it
// unset, and a line end chooses newline. Text that ends without a line end is still delivered at
// finish, as are the two bytes of a partial mark.
TEST(FrameReader, NoInputDecidesNoFraming) {
    EXPECT_FALSE(readAll("").framing);
    EXPECT_FALSE(readAll(" \t ").framing);
    EXPECT_EQ(readAll("  \n").framing, Framing::newline) << "a line end decides";
    EXPECT_EQ(readAll("Cont").items, std::vector<std::string>{"Cont"});
    EXPECT_FALSE(readAll(kMark).framing);
    EXPECT_EQ(readAll("\xEF\xBB", 1).items, std::vector<std::string>{"\xEF\xBB"}) << "part of a mark, then the end";
}

TEST(FrameMessage, WritesEachFraming) {
    // Newline framing appends one line feed. Header framing counts bytes, so {"é":1} is 8 bytes,
    // since é takes two in UTF-8.
    EXPECT_EQ(frameMessage(Framing::newline, "{}"), "{}\n");
    EXPECT_EQ(frameMessage(Framing::header, "{\"é\":1}"), "Content-Length: 8\r\n\r\n{\"é\":1}");
}

}  // namespace
