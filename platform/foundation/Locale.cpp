/*
 * Keeps the preferred-language list in a mutex-guarded global that starts as "en-US", and answers
 * likely subtags through ICU. Both accessors copy under the lock.
 */
#include "platform/foundation/Locale.h"

#include <algorithm>
#include <mutex>

#include <unicode/locid.h>

#include "platform/foundation/AsciiText.h"

namespace {
std::mutex languagesMutex;  // guards languages
std::vector<std::string> languages{"en-US"};
}  // namespace

std::vector<std::string> Locale::preferredLanguages() {
    std::lock_guard lock(languagesMutex);
    return languages;
}

void Locale::setPreferredLanguages(std::vector<std::string> preferred) {
    std::lock_guard lock(languagesMutex);
    languages = std::move(preferred);
}

LikelySubtags likelySubtags(const std::string& tag) {
    std::string bcp47 = tag;
    // ICU's forLanguageTag expects BCP 47 hyphens, so "zh_TW" is first turned into "zh-TW".
    std::replace(bcp47.begin(), bcp47.end(), '_', '-');
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(bcp47, status);
    // The fallback is the text before the first "-", lower-cased, with an empty script and region.
    if (U_FAILURE(status) || locale.isBogus() || *locale.getLanguage() == '\0')
        return {Ascii::lowerCased(bcp47.substr(0, bcp47.find('-'))), {}, {}};
    icu::Locale maximized = locale;
    maximized.addLikelySubtags(status);
    if (U_FAILURE(status)) maximized = locale;  // the tag as given, without the likely parts
    return {maximized.getLanguage(), maximized.getScript(), maximized.getCountry()};
}
