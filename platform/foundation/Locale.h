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

// A language tag's language, script and region with the likely ones added
// where the tag leaves them out ("zh-TW": zh, Hant, TW; "pt": pt, Latn, BR;
// "sr-ME": sr, Latn, ME), by ICU's likely-subtags data. "_" counts as "-" and
// letter case does not count. What ICU can't work out stays empty (a tag that
// is no language tag keeps its first subtag, lower-cased, as its language).
struct LikelySubtags {
    std::string language;
    std::string script;
    std::string region;
};
LikelySubtags likelySubtags(const std::string& tag);
