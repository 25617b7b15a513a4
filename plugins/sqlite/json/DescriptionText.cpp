#include "plugins/sqlite/json/DescriptionText.h"

#include <cstring>
#include <optional>

#include "platform/values/JsonParseFault.h"
#include "plugins/sqlite/json/JsonSQLite.h"

using nlohmann::json;

namespace {

// Integers stored with the sign in the lowest bit, so that small negative
// numbers stay short.
std::uint64_t zigzag(std::int64_t value) {
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}
std::int64_t unzigzag(std::uint64_t value) {
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

}  // namespace

void PackedRows::putNumber(std::uint64_t number) {
    while (number >= 0x80) {
        bytes_.push_back(static_cast<char>((number & 0x7f) | 0x80));
        number >>= 7;
    }
    bytes_.push_back(static_cast<char>(number));
}

void PackedRows::add(const BridgeValue& cell) {
    switch (cell.kind()) {
    case BridgeValue::Kind::null: put(Tag::null); return;
    case BridgeValue::Kind::integer:
        put(Tag::integer);
        putNumber(zigzag(*cell.getInt()));
        return;
    case BridgeValue::Kind::floating:
    {
        put(Tag::floating);
        const double number = *cell.getDouble();
        char raw[sizeof number];
        std::memcpy(raw, &number, sizeof number);
        bytes_.append(raw, sizeof number);
        return;
    }
    case BridgeValue::Kind::text: addText(*cell.getString()); return;
    default:
        put(Tag::held);
        putNumber(held_.size());
        held_.push_back(cell);
        return;
    }
}

void PackedRows::addText(const std::string& text) {
    put(Tag::text);
    putNumber(text.size());
    bytes_ += text;
}

void PackedRows::addBytes(const std::vector<std::uint8_t>& bytes) {
    put(Tag::bytes);
    putNumber(bytes.size());
    bytes_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

BridgeArray PackedRows::row(std::size_t index) const {
    const char* at = bytes_.data() + rowStarts_[index];
    const char* end = bytes_.data() + (index + 1 < rowStarts_.size() ? rowStarts_[index + 1] : bytes_.size());
    auto number = [&at] {
        std::uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = static_cast<unsigned char>(*at++);
            value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if (byte < 0x80) return value;
        }
    };
    BridgeArray row;
    while (at < end) {
        const auto tag = static_cast<Tag>(*at++);
        switch (tag) {
        case Tag::null: row.emplace_back(); break;
        case Tag::integer: row.emplace_back(unzigzag(number())); break;
        case Tag::floating: {
            double value;
            std::memcpy(&value, at, sizeof value);
            at += sizeof value;
            row.emplace_back(value);
            break;
        }
        case Tag::text: {
            const auto length = static_cast<std::size_t>(number());
            row.emplace_back(std::string(at, length));
            at += length;
            break;
        }
        case Tag::bytes: {
            const auto length = static_cast<std::size_t>(number());
            BridgeArray bytes;
            bytes.reserve(length);
            for (std::size_t i = 0; i < length; ++i) bytes.emplace_back(static_cast<int>(static_cast<unsigned char>(at[i])));
            at += length;
            row.emplace_back(std::move(bytes));
            break;
        }
        case Tag::held: row.push_back(held_[static_cast<std::size_t>(number())]); break;
        }
    }
    return row;
}

namespace {

using Dom = nlohmann::detail::json_sax_dom_parser<json>;

// Builds the tree as the parser's own handler does, except for the "values"
// of each table in the top object's "tables": while they are an array of
// arrays their cells go to packed rows, and the tree gets an empty array.
// A row that is not an array ends the packing: the tree then gets that many
// empty rows and the rest as it stands, so that reading it fails where it
// would have failed on the whole tree.
class DescriptionHandler {
public:
    DescriptionHandler(ParsedDescription& out, std::string_view text) : out_(out), dom_(out.tree), text_(text) {}

    // Where and why the text does not parse, once parsing has stopped on it.
    const std::optional<std::string>& fault() const { return fault_; }

    bool null() {
        return scalar([](Dom& dom) { return dom.null(); }, [] { return BridgeValue(); });
    }
    bool boolean(bool value) {
        return scalar([&](Dom& dom) { return dom.boolean(value); },
                      [&] { return JsonDescription::cellValue(json(value)); });
    }
    bool number_integer(json::number_integer_t value) {
        return scalar([&](Dom& dom) { return dom.number_integer(value); }, [&] { return BridgeValue(value); });
    }
    bool number_unsigned(json::number_unsigned_t value) {
        return scalar([&](Dom& dom) { return dom.number_unsigned(value); },
                      [&] { return JsonDescription::cellValue(json(value)); });
    }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        return scalar([&](Dom& dom) { return dom.number_float(value, text); },
                      [&] { return JsonDescription::cellValue(json(value)); });
    }
    bool string(json::string_t& value) {
        if (packing_ && inRow_ && !cell_) {
            rows_.addText(value);
            return true;
        }
        return scalar([&](Dom& dom) { return dom.string(value); }, [] { return BridgeValue(); });
    }
    bool binary(json::binary_t& value) {
        return scalar([&](Dom& dom) { return dom.binary(value); }, [] { return BridgeValue(); });
    }

    bool start_object(std::size_t size) {
        if (packing_) {
            if (inRow_) return startCell([&](Dom& dom) { return dom.start_object(size); });
            stopPacking();
        }
        countElement();
        frames_.push_back({true, false, 0});
        return dom_.start_object(size);
    }
    bool key(json::string_t& name) {
        if (packing_) return cell_->key(name);
        Frame& frame = frames_.back();
        if (frames_.size() == 1) {
            frame.keyMatches = name == "tables";
            if (frame.keyMatches) out_.rows.clear();  // a later "tables" replaces an earlier one
        } else if (frames_.size() == 3 && inATable()) {
            frame.keyMatches = name == "values";
            if (frame.keyMatches) out_.rows.erase(tableIndex());
        }
        return dom_.key(name);
    }
    bool end_object() {
        if (packing_) return endCell([](Dom& dom) { return dom.end_object(); });
        frames_.pop_back();
        return dom_.end_object();
    }
    bool start_array(std::size_t size) {
        if (packing_ && inRow_) return startCell([&](Dom& dom) { return dom.start_array(size); });
        if (packing_) {
            inRow_ = true;
            rows_.beginRow();
            return true;
        }
        countElement();
        const bool valuesOfATable = frames_.size() == 3 && inATable() && frames_[2].keyMatches;
        frames_.push_back({false, false, 0});
        if (valuesOfATable) {
            packing_ = true;
            rows_ = PackedRows();
        }
        return dom_.start_array(size);
    }
    bool end_array() {
        if (packing_ && cell_) return endCell([](Dom& dom) { return dom.end_array(); });
        if (packing_ && inRow_) {
            inRow_ = false;
            return true;
        }
        if (packing_) {
            packing_ = false;
            out_.rows[tableIndex()] = std::move(rows_);
            rows_ = PackedRows();
        }
        frames_.pop_back();
        return dom_.end_array();
    }

    bool parse_error(std::size_t position, const std::string& lastRead, const nlohmann::detail::exception& error) {
        fault_ = jsonParseFault(text_, position, lastRead, error);
        return false;
    }

private:
    struct Frame {
        bool object;
        bool keyMatches;    // the current key is "tables" (top object) or "values" (a table)
        std::size_t count;  // elements so far (arrays)
    };

    // Three levels down: whether the object is an element of the top object's "tables".
    bool inATable() const { return frames_[0].keyMatches && !frames_[1].object; }
    std::size_t tableIndex() const { return frames_[1].count - 1; }

    void countElement() {
        if (!frames_.empty() && !frames_.back().object) ++frames_.back().count;
    }

    template <class Forward, class ToCell>
    bool scalar(Forward forward, ToCell toCell) {
        if (packing_) {
            if (cell_) return forward(*cell_);
            if (inRow_) {
                rows_.add(toCell());
                return true;
            }
            stopPacking();
        }
        countElement();
        return forward(dom_);
    }

    // A cell that is an array or an object is built as a tree of its own,
    // then packed as the cell value it reads as.
    template <class Start>
    bool startCell(Start start) {
        if (!cell_) cell_.emplace(cellTree_);
        ++cellDepth_;
        return start(*cell_);
    }

    template <class End>
    bool endCell(End end) {
        const bool ok = end(*cell_);
        if (--cellDepth_ > 0) return ok;
        cell_.reset();
        const UncertainValue value = JsonDescription::readUncertainValue(cellTree_);
        if (value.wValue) rows_.addBytes(*value.wValue);
        else rows_.add(value.value());
        cellTree_ = json();
        return ok;
    }

    // An element of "values" that is not a row: the tree gets the rows before
    // it as empty arrays; that element and the rest go to the tree as they stand.
    void stopPacking() {
        packing_ = false;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            ++frames_.back().count;
            dom_.start_array(0);
            dom_.end_array();
        }
        rows_ = PackedRows();
    }

    ParsedDescription& out_;
    Dom dom_;
    std::string_view text_;
    std::optional<std::string> fault_;
    std::vector<Frame> frames_;
    bool packing_ = false;  // inside the "values" of a table
    bool inRow_ = false;
    PackedRows rows_;
    json cellTree_;
    std::optional<Dom> cell_;
    int cellDepth_ = 0;
};

}  // namespace

namespace JsonDescription {

ParsedDescription parseDescriptionText(std::string_view text) {
    checkNesting(text);
    ParsedDescription parsed;
    DescriptionHandler handler(parsed, text);
    json::sax_parse(text.begin(), text.end(), &handler);
    if (handler.fault()) throw notValidJson(*handler.fault());
    return parsed;
}

}  // namespace JsonDescription
