#pragma once
// How messages are cut out of the input byte stream and written to the
// output, independent of what the messages say.
//
// Two framings: one message per line (the default), or the header framing of
// language-server tooling: a header block of "Name: value" lines, each ended
// by CR LF, closed by an empty line, with "Content-Length: N" (N bytes of
// message follow; other headers are ignored; names compare case-insensitively).
// The framing is detected once, from the first bytes of input (a UTF-8 byte
// order mark at the very start and blanks skipped): header framing when they
// begin "Content-" (in any letter case), newline framing otherwise. Answers use the framing the client spoke, and
// what the program sends before that waits for it; a newline client that
// wants those messages before it sends a request sends an empty line first.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

enum class Framing { newline, header };

// The bytes that carry one message in `framing`: what goes before and after
// a body of `size` bytes, and the whole of it.
struct FrameEnds {
    std::string before;
    std::string_view after;
};
FrameEnds frameEnds(Framing framing, std::size_t size);
std::string frameMessage(Framing framing, std::string_view body);

// A push reader: bytes go in as they are read, in pieces of any size, and
// complete messages come out in order. A fault is a piece of input that holds
// no message (too long, a broken header, input ending inside a message); the
// reader reports it, drops that piece without keeping it, and goes on with
// the next message where it can tell where that begins (always in newline
// framing; in header framing whenever the block had a usable Content-Length).
// In header framing, lines where a message should begin that are no header
// (a newline message, or the rest of a body longer than its Content-Length
// said) are one fault, and a header glued to the end of such a line (after a
// body shorter than its Content-Length said) begins the next message.
class FrameReader {
public:
    struct Limits {
        std::size_t longestMessage = std::size_t{64} << 20;
        std::size_t longestHeader = 8192;  // the whole header block
    };
    struct Events {
        std::function<void(Framing)> framingDetected;  // once, before the first message or fault
        std::function<void(std::string&& message)> message;
        std::function<void(const std::string& fault)> fault;
    };

    explicit FrameReader(Events events) : FrameReader(std::move(events), Limits{}) {}
    FrameReader(Events events, Limits limits);

    void feed(std::string_view bytes);
    // End of input: what is left is a last message (newline framing) or a fault.
    void finish();
    std::optional<Framing> framing() const { return framing_; }

private:
    enum class State { detecting, line, header, body, skipBody };

    void detect(std::string_view& bytes);
    // False while the input so far may still be a byte order mark.
    bool skipByteOrderMark(std::string_view& bytes);
    void begin(Framing framing, std::string seen);
    void feedLines(std::string_view bytes);
    void endLine();
    void feedHeader(std::string_view& bytes);
    void headerLine();
    void endHeaderBlock();
    void feedBody(std::string_view& bytes);
    void fail(const std::string& fault);

    Events events_;
    Limits limits_;
    std::optional<Framing> framing_;
    State state_ = State::detecting;
    std::size_t markSeen_ = 0;  // bytes of a byte order mark at the start of input
    bool markChecked_ = false;
    std::string buffer_;  // the line, header line or body being read
    bool overlong_ = false;  // the current line is past the limit: not kept (a header line: only its end)
    // The header block being read.
    bool overlongStartsHeader_ = false;  // an overlong header line began "Name:"
    bool lineBlank_ = true;  // the header line so far holds only blanks
    std::size_t headerBytes_ = 0;
    bool inHeaderBlock_ = false;
    std::optional<std::size_t> contentLength_;
    std::optional<std::string> headerFault_;
    std::size_t bodyLeft_ = 0;
    bool outOfStep_ = false;  // lines that begin no message were read (and reported) since the last one
};
