#include "platform/foundation/Locale.h"

#include <mutex>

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
