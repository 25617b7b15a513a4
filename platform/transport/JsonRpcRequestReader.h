#pragma once
// Reads a message's JSON text straight into bridge values, as a handler of
// the JSON library's event parser: no tree of the library is built. Beside
// the value it keeps the id of each entry (the message itself, or each
// element of a batch) as the text it must be answered with: a number's text
// as it was written, so that no id is rounded on its way back.
//
// Containers nested deeper than the limit are not built; the text is still
// read to its end, so that text which is not JSON is told apart. In a batch
// only the entry that holds them is left out (a null in its place, marked in
// its EntryId); the others are built.
//
// Text that was repaired (JsonRpcTextRepair.h) is read with its originals at
// hand: an id that was repaired comes back as it was written.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/transport/JsonRpcLongStrings.h"
#include "platform/transport/JsonRpcMessage.h"
#include "platform/transport/JsonRpcTextRepair.h"
#include "platform/values/BridgeValue.h"

class RequestReader {
public:
    struct EntryId {
        enum class State { absent, valid, invalid };  // invalid: not a string, a number or null
        State state = State::absent;
        RpcId id = RpcId::null();
        bool nestedTooDeeply = false;  // the entry holds containers past the limit
    };

    // With `longStrings`, the text is read with their contents left out: their tokens take the decoded values.
    // With `repaired`, the text read is its text.
    explicit RequestReader(std::size_t deepestNesting, LongStringLiterals* longStrings = nullptr,
                           const RepairedJsonText* repaired = nullptr)
        : deepest_(deepestNesting), longStrings_(longStrings), repaired_(repaired) {}

    bool isBatch() const { return batch_; }
    // The id of the message (0), or of a batch's element `at`; absent when
    // that entry is no object or has none.
    const EntryId& entryId(std::size_t at) const;
    BridgeValue takeValue() { return std::move(root_); }

    // The event parser's handler interface.
    bool null();
    bool boolean(bool value) { return scalar(BridgeValue(value)); }
    bool number_integer(std::int64_t value);
    bool number_unsigned(std::uint64_t value);
    bool number_float(double value, const std::string& text) { return scalar(BridgeValue(value), text); }
    bool string(std::string& value);
    template <class Binary>
    bool binary(Binary&) { return false; }  // JSON text has none
    bool start_object(std::size_t) { return start(BridgeValue(BridgeObject{})); }
    bool key(std::string& name);
    bool end_object() { return end(); }
    bool start_array(std::size_t) { return start(BridgeValue(BridgeArray{})); }
    bool end_array() { return end(); }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) { return false; }

private:
    struct Frame {
        BridgeValue value;  // the container being read
        std::string key;    // an object's member whose value comes next
        bool isEntry = false;
    };

    // `idText`: the id's text when this value is an entry's id and is no
    // string written as the library reads it (a number, a repaired token).
    bool scalar(BridgeValue value, std::string_view idText = {});
    bool start(BridgeValue container);
    bool end();
    void enterValue();
    // Whether the value that comes next is an entry's "id".
    bool atEntryId() const;
    void put(BridgeValue value);

    std::size_t deepest_;
    LongStringLiterals* longStrings_ = nullptr;
    RepairedTokens repaired_;
    std::size_t depth_ = 0;  // frames_ holds the containers up to the limit only
    bool skipping_ = false;  // inside a message or batch entry nested too deeply: nothing is built
    bool batch_ = false;
    std::vector<Frame> frames_;
    BridgeValue root_;
    std::vector<EntryId> entryIds_;
};
