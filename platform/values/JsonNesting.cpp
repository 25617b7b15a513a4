/*
 * Measures JSON nesting by counting brackets outside strings, without parsing, so the check itself
 * uses no recursion.
 */
#include "platform/values/JsonNesting.h"

bool jsonNestsDeeperThan(std::string_view text, int limit) {
    return jsonTooDeepContainerAt(text, limit) != std::string_view::npos;
}

std::size_t jsonTooDeepContainerAt(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // An escaped character is skipped, so \" does not close the string, and brackets inside
        // strings are never counted.
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With limit 2, "[[[" returns 2, the offset of the third bracket.
            if (++depth > limit) return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return std::string_view::npos;
}
