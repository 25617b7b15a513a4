#pragma once
// A plain description text parsed once for the validity check and the import:
// a tree of everything but the tables' rows, which are packed as they are read
// (a few bytes a cell, where a tree spends a node and often a block each) and
// built one row at a time when the import writes them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/values/BridgeValue.h"

// The rows of one table, packed: each row's cells are what
// JsonDescription::cellValue gives for them.
class PackedRows {
public:
    std::size_t size() const { return rowStarts_.size(); }
    BridgeArray row(std::size_t index) const;

    void beginRow() { rowStarts_.push_back(bytes_.size()); }
    void add(const BridgeValue& cell);
    void addText(const std::string& text);
    void addBytes(const std::vector<std::uint8_t>& bytes);

private:
    // Each cell is a tag, then: integers and lengths as variable-length
    // numbers (7 bits a byte), floating numbers in 8 bytes, texts and byte
    // arrays after their length, other cells as their place in `held_`.
    enum class Tag : char { null, integer, floating, text, bytes, held };
    void put(Tag tag) { bytes_.push_back(static_cast<char>(tag)); }
    void putNumber(std::uint64_t number);

    std::string bytes_;
    std::vector<std::size_t> rowStarts_;
    std::vector<BridgeValue> held_;  // cells of other kinds (objects, arrays that are no byte array)
};

struct ParsedDescription {
    // The text's value; the "values" of each table whose rows were packed
    // holds an empty array.
    nlohmann::json tree;
    // By the table's position in the top object's "tables". A table is here
    // when its "values" is an array of arrays, so that reading the tree finds
    // nothing wrong with it.
    std::map<std::size_t, PackedRows> rows;
};

namespace JsonDescription {

// Parses with the nesting limit and failures of parseJsonText.
ParsedDescription parseDescriptionText(std::string_view text);

}  // namespace JsonDescription
