#pragma once
// How deeply the containers of JSON text nest, checked before a parse that
// recurses (or whose callback form is quadratic on long arrays of objects).
// One linear scan that skips string contents. Meant for text about to be
// parsed; on text that is not JSON the answer only bounds what a parse meets.

#include <cstddef>
#include <string_view>

// The offset of the bracket that opens the first container nested deeper than
// `limit` levels; npos when there is none.
std::size_t jsonTooDeepContainerAt(std::string_view text, int limit);

inline bool jsonNestsDeeperThan(std::string_view text, int limit) {
    return jsonTooDeepContainerAt(text, limit) != std::string_view::npos;
}
