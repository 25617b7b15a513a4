#pragma once
// The user's preferred languages, most preferred first, as language tags
// ("de-DE", "zh-Hant-TW"): the platform's locale setting. The device stand-in
// sets them (sim/device "languages"); the bundle orders its localizations by
// them. Read and set from any thread.

#include <string>
#include <vector>

class Locale {
public:
    static std::vector<std::string> preferredLanguages();
    static void setPreferredLanguages(std::vector<std::string> languages);
};
