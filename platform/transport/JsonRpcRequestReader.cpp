/*
 * Turns the JSON parser's events into one bridge value: open containers stack up as frames, and
 * put places each finished value into the top frame, or as the root when none is left. Before a
 * value is put, scalar and start record its text in entryIds_ when it is an entry's id. Past the
 * depth limit depth_ keeps counting while frames_ stops growing, which tells end a skipped
 * container from a built one.
 */
#include "platform/transport/JsonRpcRequestReader.h"

#include <charconv>
#include <limits>

#include "platform/values/BridgeJsonText.h"

// A static, so an index past the recorded entries still gets a reference that stays valid: absent,
// with a null id.
const RequestReader::EntryId& RequestReader::entryId(std::size_t at) const {
    static const EntryId absent;
    return at < entryIds_.size() ? entryIds_[at] : absent;
}

bool RequestReader::number_integer(std::int64_t value) {
    char text[24];
    // Digits are written only for an entry's id (24 bytes hold any 64-bit value); elsewhere the
    // view is empty.
    auto end = atEntryId() ? std::to_chars(text, text + sizeof text, value).ptr : text;
    return scalar(BridgeValue(static_cast<long long>(value)), {text, static_cast<std::size_t>(end - text)});
}

bool RequestReader::number_unsigned(std::uint64_t value) {
    char text[24];
    auto end = atEntryId() ? std::to_chars(text, text + sizeof text, value).ptr : text;
    // Past the signed range only a floating number holds it.
    BridgeValue number = value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                             ? BridgeValue(static_cast<double>(value))
                             : BridgeValue(static_cast<long long>(value));
    return scalar(std::move(number), {text, static_cast<std::size_t>(end - text)});
}

// Called for every null token, so the cursor stays in step with the repairer's count of nulls.
bool RequestReader::null() {
    // A number too large for a double reads as null, but an id keeps its text.
    const std::string* original = repaired_.nextNull();
    return scalar(BridgeValue(), original ? std::string_view(*original) : std::string_view());
}

bool RequestReader::string(std::string& value) {
    if (longStrings_) longStrings_->takeDecoded(value);
    // A string id that held a lone surrogate comes back as written, not as its replacement.
    const std::string* original = repaired_.nextString();
    return scalar(BridgeValue(std::move(value)), original ? std::string_view(*original) : std::string_view());
}

bool RequestReader::key(std::string& name) {
    if (longStrings_) longStrings_->takeDecoded(name);
    // Keys count among string tokens too; the original is dropped, since no key is an id.
    repaired_.nextString();
    // Only a built frame keeps the key: inside skipped containers it is discarded.
    if (depth_ == frames_.size()) frames_.back().key = std::move(name);
    return true;
}

bool RequestReader::atEntryId() const {
    return !frames_.empty() && depth_ == frames_.size() && frames_.back().isEntry && frames_.back().key == "id";
}

void RequestReader::enterValue() {
    // Each element of a batch is an entry, whatever it is.
    if (depth_ == 1 && frames_.size() == 1 && batch_) entryIds_.emplace_back();
}

bool RequestReader::scalar(BridgeValue value, std::string_view idText) {
    enterValue();
    if (atEntryId()) {
        auto& entry = entryIds_.back();
        if (value.isBool()) {
            entry.state = EntryId::State::invalid;
            entry.id = RpcId::null();
        } else {
            // Example: a string id abc has no idText, so it is re-encoded with its quotes; a float
            // keeps the library's text, so 1.50 stays 1.50.
            std::string text(idText);
            if (text.empty() && value.isString()) appendJsonString(text, *value.getString());
            else if (text.empty() && value.isNull()) text = "null";
            entry.state = EntryId::State::valid;
            entry.id = RpcId{std::move(text)};
        }
    }
    if (!skipping_) put(std::move(value));
    return true;
}

bool RequestReader::start(BridgeValue container) {
    enterValue();
    if (atEntryId()) {
        entryIds_.back().state = EntryId::State::invalid;
        entryIds_.back().id = RpcId::null();
    }
    ++depth_;
    // Example: limit 2, batch [{"a":[]}]: the inner array reaches depth 3, is skipped and marks
    // its entry; closing the object at depth 2 puts a null in the batch.
    if (depth_ > deepest_) {
        skipping_ = true;
        if (!entryIds_.empty()) entryIds_.back().nestedTooDeeply = true;
        return true;
    }
    const bool isObject = container.isObject();
    if (depth_ == 1) {
        batch_ = !isObject;
        if (isObject) entryIds_.emplace_back();
    }
    const bool isEntry = isObject && (depth_ == 1 || (depth_ == 2 && batch_));
    frames_.push_back({std::move(container), {}, isEntry});
    return true;
}

bool RequestReader::end() {
    // Compared before the decrement: a depth above the frames' count is a skipped container.
    if (depth_-- > frames_.size()) return true;  // past the limit: nothing was built
    BridgeValue done = std::move(frames_.back().value);
    frames_.pop_back();
    if (skipping_ && batch_ && frames_.size() == 1) {
        // The batch's entry that was nested too deeply ends: it stands as a null, the next one is built.
        skipping_ = false;
        put(BridgeValue());
        return true;
    }
    if (!skipping_) put(std::move(done));
    return true;
}

void RequestReader::put(BridgeValue value) {
    if (frames_.empty()) {
        root_ = std::move(value);
        return;
    }
    auto& frame = frames_.back();
    // A repeated key in an object keeps its last value.
    if (auto* array = frame.value.getArray()) array->push_back(std::move(value));
    else frame.value.getObject()->insert_or_assign(std::move(frame.key), std::move(value));
}
