#include "plugins/device/certificates/CheckerText.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <mutex>

namespace {

std::string converted(const std::string& text, bool upper) {
    auto unicode = icu::UnicodeString::fromUTF8(text);
    if (upper) unicode.toUpper(icu::Locale::getRoot());
    else unicode.toLower(icu::Locale::getRoot());
    std::string out;
    return unicode.toUTF8String(out);
}

}  // namespace

std::string uppercased(const std::string& text) { return converted(text, true); }
std::string lowercased(const std::string& text) { return converted(text, false); }

void printCheckerLine(std::string_view line) {
    static std::mutex mutex;  // keeps lines of concurrent checks whole
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}
