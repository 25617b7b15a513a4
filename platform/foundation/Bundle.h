#pragma once
// The application bundle: its folder and its information dictionary, read
// from "Info.json" in the bundle folder (absent or unreadable: no dictionary).
//
// Localizations: the dictionary's "CFBundleLocalizations" texts in order;
// without that key, its "CFBundleDevelopmentRegion" alone; else none.
// Preferred localizations: of those, the one that best matches the user's
// preferred languages (Locale.h), as the platform picks it; when none
// matches (or the user has none), the development region; else the first
// localization; none for a bundle with neither.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/values/BridgeValue.h"

class Bundle {
public:
    explicit Bundle(std::filesystem::path folder);

    // The main bundle; the runtime sets it at start-up, tests may replace it.
    static std::shared_ptr<Bundle> main();
    static void setMain(std::shared_ptr<Bundle> bundle);

    const std::filesystem::path& bundlePath() const { return folder_; }
    const std::filesystem::path& resourcePath() const { return folder_; }
    const std::optional<BridgeObject>& infoDictionary() const { return info_; }
    // A text value of the information dictionary.
    std::optional<std::string> infoString(const std::string& key) const;
    std::vector<std::string> localizations() const;
    std::vector<std::string> preferredLocalizations() const;
    // The localization that serves the first preference it can: one equal to
    // the preference (letter case and "_" against "-" aside); else, of those
    // whose language and script agree with it once the likely subtags are
    // added (Locale.h: "zh-TW" and "zh-Hant" both write Hant, "pt-BR" and
    // "pt" both Latn in BR), the first whose region agrees too, else the one
    // equal to the preference with its last subtags dropped ("zh-Hant-TW",
    // "zh-Hant"), else the first ("en-GB" takes "en-AU"); nothing when no
    // preference is served.
    static std::optional<std::string> bestLocalization(const std::vector<std::string>& localizations,
                                                       const std::vector<std::string>& preferences);

    // For tests and first-run set-up.
    void setInfoDictionary(std::optional<BridgeObject> info) { info_ = std::move(info); }

private:
    std::filesystem::path folder_;
    std::optional<BridgeObject> info_;
};
