#pragma once
// Text helpers of the certificate checker.

#include <string>
#include <string_view>

// Unicode case mapping (root locale).
std::string uppercased(const std::string& text);
std::string lowercased(const std::string& text);

// One of the checker's printed lines. Standard output carries the program's
// transport, so they go to standard error.
void printCheckerLine(std::string_view line);
