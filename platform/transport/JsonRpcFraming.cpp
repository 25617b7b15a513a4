/*
 * Cuts incoming bytes into messages, and frames outgoing ones. For output, frameEnds puts a
 * Content-Length header and a blank line before the body in header framing, or a "\n" after it in
 * newline framing. FrameReader is a state machine: feed() dispatches on state_. Detecting skips a
 * byte order mark and leading blanks, then compares up to eight bytes with "content-"; begin()
 * fixes the framing and replays the bytes held so far. After that, input is read as newline-ended
 * lines, or as header blocks each followed by a body of Content-Length bytes. buffer_ is shared by
 * every state, and finish() must be called at end of input to flush a last line or report
 * truncation.
 */
#include "platform/transport/JsonRpcFraming.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/foundation/AsciiText.h"
#include "platform/values/Utf8Text.h"

namespace {

// Kept in lower case: detect() compares lowered input bytes against it, and its length decides how
// many bytes settle the framing.
constexpr std::string_view kHeaderStart = "content-";
constexpr std::string_view kContentLength = "content-length";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// An empty line counts as blank, since all_of holds on an empty range.
bool isBlankLine(std::string_view line) { return std::all_of(line.begin(), line.end(), isBlank); }

// Whether `line` begins "Name:" (blanks allowed around the name), as every header line does.
bool startsWithHeaderName(std::string_view line) {
    // Example: " Content-Length : 5" passes. "Content Length: 5" fails, because the blank after
    // "Content" is followed by 'L', not ':'.
    std::size_t at = 0;
    while (at < line.size() && isBlank(line[at])) ++at;
    const std::size_t name = at;
    while (at < line.size() && Ascii::isTokenCharacter(line[at])) ++at;
    if (at == name) return false;
    while (at < line.size() && isBlank(line[at])) ++at;
    return at < line.size() && line[at] == ':';
}

// Where, in a line that is no header, a header line glued to its end begins
// ("Content-" in any letter case, then a header name): the last such place.
std::optional<std::size_t> gluedHeaderStart(std::string_view line) {
    // Scans from the end, so the last match wins. In `{"a":1}Content-Length: 7` it returns 7, the
    // index just after the closing brace.
    for (std::size_t at = line.size(); at-- > 0;) {
        std::string_view rest = line.substr(at);
        if (Ascii::startsWithIgnoringCase(rest, kHeaderStart) && startsWithHeaderName(rest)) return at;
    }
    return std::nullopt;
}

std::optional<std::size_t> decimal(std::string_view text) {
    std::size_t value = 0;
    // Signs, blanks and empty text are refused here. from_chars then refuses a value too large for
    // size_t.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

FrameEnds frameEnds(Framing framing, std::size_t size) {
    if (framing == Framing::header) return {"Content-Length: " + std::to_string(size) + "\r\n\r\n", {}};
    return {{}, "\n"};
}

std::string frameMessage(Framing framing, std::string_view body) {
    const FrameEnds ends = frameEnds(framing, body.size());
    std::string framed;
    framed.reserve(ends.before.size() + body.size() + ends.after.size());
    framed += ends.before;
    framed += body;
    framed += ends.after;
    return framed;
}

FrameReader::FrameReader(Events events, Limits limits) : events_(std::move(events)), limits_(limits) {}

// Line state consumes every byte it is given, so the loop returns after it. The other handlers
// take only part of the bytes, and the loop re-dispatches on the state they leave.
void FrameReader::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        switch (state_) {
        case State::detecting: detect(bytes); break;
        case State::line: feedLines(bytes); return;
        case State::header: feedHeader(bytes); break;
        case State::body:
        case State::skipBody: feedBody(bytes); break;
        }
    }
}

void FrameReader::detect(std::string_view& bytes) {
    if (!skipByteOrderMark(bytes)) return;
    // Blanks before the first message decide nothing; a line end decides newline framing.
    while (!bytes.empty() && buffer_.empty() && (bytes.front() == ' ' || bytes.front() == '\t')) bytes.remove_prefix(1);
    std::optional<Framing> framing;
    // The held bytes keep their case and may span feeds. With "Cont" then "ent-Length...", header
    // framing is settled once "Content-" is complete. With "Conx", newline framing begins with
    // "Con" replayed ahead of the rest.
    while (!bytes.empty() && buffer_.size() < kHeaderStart.size()) {
        if (Ascii::toLower(bytes.front()) != kHeaderStart[buffer_.size()]) {
            framing = Framing::newline;
            break;
        }
        buffer_ += bytes.front();
        bytes.remove_prefix(1);
    }
    if (!framing && buffer_.size() == kHeaderStart.size()) framing = Framing::header;
    // Held bytes go through begin() first, and feed()'s loop then continues with the remaining
    // input, so byte order is kept.
    if (framing) begin(*framing, std::exchange(buffer_, std::string()));
}

bool FrameReader::skipByteOrderMark(std::string_view& bytes) {
    while (!markChecked_ && !bytes.empty()) {
        // markSeen_ counts mark bytes matched across calls. A mismatch after a partial mark
        // replays those bytes as the start of a newline line; they can never begin "content-".
        if (bytes.front() != Utf8::kByteOrderMark[markSeen_]) {
            markChecked_ = true;
            // Part of a mark is no mark: those bytes begin a line like any others.
            if (markSeen_ > 0) {
                begin(Framing::newline, std::string(Utf8::kByteOrderMark.substr(0, markSeen_)));
                return false;
            }
            break;
        }
        bytes.remove_prefix(1);
        markChecked_ = ++markSeen_ == Utf8::kByteOrderMark.size();
    }
    return markChecked_;
}

void FrameReader::begin(Framing framing, std::string seen) {
    framing_ = framing;
    if (events_.framingDetected) events_.framingDetected(framing);
    // state_ changes before the recursive feed(), so the replayed bytes are not detected again.
    state_ = framing == Framing::header ? State::header : State::line;
    feed(seen);
}

void FrameReader::feedLines(std::string_view bytes) {
    while (!bytes.empty()) {
        auto newline = bytes.find('\n');
        std::string_view piece = bytes.substr(0, newline);
        if (!overlong_) {
            // Once a line passes longestMessage, its buffer is freed and the rest is dropped up to
            // the newline, where endLine() reports one fault. Example with a limit of 10: pieces
            // of 6 and 6 bytes make 12, so the line is overlong.
            if (buffer_.size() + piece.size() > limits_.longestMessage) {
                overlong_ = true;
                std::string().swap(buffer_);
            } else {
                buffer_ += piece;
            }
        }
        if (newline == std::string_view::npos) return;
        endLine();
        bytes.remove_prefix(newline + 1);
    }
}

void FrameReader::endLine() {
    if (overlong_) {
        overlong_ = false;
        fail("Parse error: line too long");
        return;
    }
    // The CR of a CR LF ending is dropped. Blank lines yield neither a message nor a fault.
    if (!buffer_.empty() && buffer_.back() == '\r') buffer_.pop_back();
    std::string line;
    line.swap(buffer_);
    if (!isBlankLine(line)) events_.message(std::move(line));
}

void FrameReader::feedHeader(std::string_view& bytes) {
    auto newline = bytes.find('\n');
    const bool ended = newline != std::string_view::npos;
    std::string_view piece = bytes.substr(0, newline);
    bytes.remove_prefix(ended ? newline + 1 : bytes.size());
    // lineBlank_ carries across pieces of one line. Only non-blank lines inside a block, each with
    // its newline, count towards longestHeader.
    lineBlank_ = lineBlank_ && isBlankLine(piece);
    if (!lineBlank_ && inHeaderBlock_) {
        headerBytes_ += piece.size() + (ended ? 1 : 0);
        if (headerBytes_ > limits_.longestHeader) headerFault_ = "Parse error: header too long";
    }
    // A line longer than a whole block is never read as a header; only its
    // end is kept, where the next message's header may be glued on.
    buffer_ += piece;
    if (buffer_.size() > limits_.longestHeader) {
        if (!overlong_) overlongStartsHeader_ = startsWithHeaderName(buffer_);
        overlong_ = true;
        // Past twice the limit, only the last longestHeader bytes are kept. Memory stays bounded
        // while the tail, where a glued header may start, survives.
        if (buffer_.size() > 2 * limits_.longestHeader) buffer_.erase(0, buffer_.size() - limits_.longestHeader);
    }
    if (ended) headerLine();
}

void FrameReader::headerLine() {
    std::string line;
    line.swap(buffer_);
    bool dropped = std::exchange(overlong_, false);
    const bool blank = std::exchange(lineBlank_, true);
    if (blank) {
        if (inHeaderBlock_) endHeaderBlock();  // else a blank line between messages
        return;
    }
    std::string_view text = line;
    if (!inHeaderBlock_) {
        // For an overlong line the start is already trimmed away, so the flag saved when it first
        // overflowed decides instead.
        if (!(dropped ? overlongStartsHeader_ : startsWithHeaderName(text))) {
            // No message begins here (a newline message, or what a wrong
            // Content-Length left over): reported once, and a header glued to
            // the line's end begins the next message.
            if (!outOfStep_) fail("Parse error: expected a message header");
            outOfStep_ = true;
            auto glued = gluedHeaderStart(text);
            if (!glued) return;
            text.remove_prefix(*glued);
            dropped = false;
        }
        inHeaderBlock_ = true;
        outOfStep_ = false;
        // A dropped first line makes the block too long from the start.
        headerBytes_ = dropped ? limits_.longestHeader + 1 : text.size() + 1;
        if (headerBytes_ > limits_.longestHeader) headerFault_ = "Parse error: header too long";
    }
    if (dropped) return;  // the block is too long: its fault is set
    text = trimmed(text);
    auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        // value_or keeps the first fault of the block.
        headerFault_ = headerFault_.value_or("Parse error: malformed header line");
        return;
    }
    if (!Ascii::equalsIgnoringCase(trimmed(text.substr(0, colon)), kContentLength)) return;
    auto length = decimal(trimmed(text.substr(colon + 1)));
    // A repeated Content-Length with the same value is accepted; a differing one is a fault.
    if (!length || (contentLength_ && *contentLength_ != *length)) {
        headerFault_ = headerFault_.value_or("Parse error: bad Content-Length header");
        return;
    }
    contentLength_ = length;
}

void FrameReader::endHeaderBlock() {
    auto length = contentLength_;
    auto fault = headerFault_;
    if (!fault && !length) fault = "Parse error: no Content-Length header";
    if (!fault && *length > limits_.longestMessage) fault = "Parse error: message too long";
    headerBytes_ = 0;
    inHeaderBlock_ = false;
    contentLength_.reset();
    headerFault_.reset();
    if (fault) fail(*fault);
    // With a fault but a known length, the body is skipped unread by skipBody. Without a length,
    // the reader stays in header state and looks for the next block.
    if (!length) return;  // where this message ends is unknown: read on for the next header block
    bodyLeft_ = *length;
    state_ = fault ? State::skipBody : State::body;
    // A zero-length body is completed here, because feed()'s loop stops when no bytes remain. It
    // yields an empty message, or returns to header state after a fault.
    if (bodyLeft_ == 0) {
        std::string_view none;
        feedBody(none);
    }
}

void FrameReader::feedBody(std::string_view& bytes) {
    std::size_t taken = std::min(bodyLeft_, bytes.size());
    if (state_ == State::body) buffer_.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    bodyLeft_ -= taken;
    if (bodyLeft_ > 0) return;
    bool keep = state_ == State::body;
    state_ = State::header;
    if (!keep) return;
    std::string body;
    body.swap(buffer_);
    events_.message(std::move(body));
}

void FrameReader::finish() {
    switch (state_) {
    case State::detecting:
        // At end of input, a partial mark or a held "content-" prefix is treated as newline text.
        // For example, input "Con" becomes the message "Con" through the fallthrough.
        if (!markChecked_) buffer_.assign(Utf8::kByteOrderMark.substr(0, markSeen_));
        if (buffer_.empty()) return;
        framing_ = Framing::newline;
        if (events_.framingDetected) events_.framingDetected(Framing::newline);
        state_ = State::line;
        feedLines(std::exchange(buffer_, std::string()));
        [[fallthrough]];
    case State::line:
        if (overlong_ || !buffer_.empty()) endLine();
        return;
    case State::header:
        // Fails only if a block has begun or a non-blank partial line is pending.
        if (inHeaderBlock_ || !lineBlank_) fail("Parse error: input ended inside a message header");
        return;
    case State::body: fail("Parse error: input ended inside a message"); return;
    // A cut-off body that was already faulted is not reported again.
    case State::skipBody: return;
    }
}

void FrameReader::fail(const std::string& fault) {
    // The fault callback is optional; faults are dropped when it is unset.
    if (events_.fault) events_.fault(fault);
}
