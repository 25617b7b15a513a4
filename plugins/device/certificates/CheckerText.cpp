/*
 * Case-maps text with ICU's root locale by round-tripping through UTF-16, so results do not depend
 * on the process locale. Checker lines go to the process log at info level.
 */
#include "plugins/device/certificates/CheckerText.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/foundation/SystemLog.h"

namespace {

std::string converted(const std::string& text, bool upper) {
    auto unicode = icu::UnicodeString::fromUTF8(text);
    if (upper) unicode.toUpper(icu::Locale::getRoot());
    else unicode.toLower(icu::Locale::getRoot());
    std::string out;
    // toUTF8String appends to out and returns a reference to it; the function returns a copy.
    return unicode.toUTF8String(out);
}

}  // namespace

std::string uppercased(const std::string& text) { return converted(text, true); }
std::string lowercased(const std::string& text) { return converted(text, false); }

// The process's one log keeps lines of concurrent checks whole.
void printCheckerLine(std::string_view line) { logLine(LogLevel::info, line); }
