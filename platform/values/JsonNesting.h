#pragma once
// The conversions between JSON and bridge values recurse, so text from
// outside (requests, configuration, bundle and settings files) is checked
// for nesting before it is converted: past the limit it would run out of stack.

#include <cstddef>
#include <string_view>

// Deeper containers than this are refused; nothing the app reads needs more
// than a few levels.
inline constexpr int kDeepestJsonNesting = 512;

// Whether the containers of JSON text nest deeper than `limit`. A linear scan
// of the text, meant for text that parses (strings are skipped).
bool jsonNestsDeeperThan(std::string_view text, int limit = kDeepestJsonNesting);

// The same scan: the offset of the bracket that opens the first container
// deeper than `limit`, or npos when there is none.
std::size_t jsonTooDeepContainerAt(std::string_view text, int limit = kDeepestJsonNesting);
