/*
 * Reads a bundle's Info.json into a dictionary, keeps one process-wide main bundle behind a mutex,
 * and picks localizations from the dictionary against the user's preferred languages.
 * bestLocalization works out the likely subtags of every localization once, then asks
 * servingLocalization about each preference in turn. For each preference it tries an exact tag
 * match, then a region match among localizations of the same language and script, then shorter
 * forms of the preference, and finally the first localization of that language and script.
 */
#include "platform/foundation/Bundle.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Locale.h"
#include "platform/values/BridgeJson.h"
#include "platform/values/JsonNesting.h"

namespace {
std::mutex mainMutex;  // guards mainBundle
std::shared_ptr<Bundle> mainBundle;
}  // namespace

Bundle::Bundle(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::error_code error;
    const std::string text = FileSystem::current()->readFile(folder_ / "Info.json", error);
    if (error) return;
    // Parsing with exceptions off yields a discarded value for bad text. That value fails
    // is_object and leaves info_ empty.
    auto json = nlohmann::json::parse(text, nullptr, false);
    // A file that nests past any use counts as unreadable, like one that doesn't parse.
    if (json.is_object() && !jsonNestsDeeperThan(text)) info_ = *fromJson(json).getObject();
}

std::shared_ptr<Bundle> Bundle::main() {
    std::lock_guard lock(mainMutex);
    // Made lazily from the current folder on the first call, and made again after
    // setMain(nullptr).
    if (!mainBundle) mainBundle = std::make_shared<Bundle>(std::filesystem::current_path());
    return mainBundle;
}

void Bundle::setMain(std::shared_ptr<Bundle> bundle) {
    std::lock_guard lock(mainMutex);
    mainBundle = std::move(bundle);
}

std::optional<std::string> Bundle::infoString(const std::string& key) const {
    if (!info_) return std::nullopt;
    if (auto* value = findValue(*info_, key); value && value->isString()) return *value->getString();
    return std::nullopt;
}

std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> out;
    if (!info_) return out;
    // A present array ends the search even when it is empty or holds no texts. The development
    // region is read only when the key is missing or is not an array.
    if (auto* list = findValue(*info_, "CFBundleLocalizations"); list && list->isArray()) {
        for (const auto& item : *list->getArray())
            if (item.isString()) out.push_back(*item.getString());
        return out;
    }
    if (auto region = infoString("CFBundleDevelopmentRegion")) out.push_back(*region);
    return out;
}

std::vector<std::string> Bundle::preferredLocalizations() const {
    const auto available = localizations();
    if (auto best = bestLocalization(available, Locale::preferredLanguages())) return {*best};
    // The development region is returned even when it is not among the available localizations.
    if (auto region = infoString("CFBundleDevelopmentRegion")) return {*region};
    if (!available.empty()) return {available.front()};
    return {};
}

namespace {

// A tag as it compares: lower case, subtags joined by "-".
std::string comparable(const std::string& tag) {
    std::string out = Ascii::lowerCased(tag);
    // "en_GB" and "EN-gb" both compare as "en-gb".
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

// An unknown script (a language ICU has no data for) agrees with any.
bool sameLanguageAndScript(const LikelySubtags& a, const LikelySubtags& b) {
    // An empty language never matches, so a tag with no known language is never picked through
    // likely subtags.
    return !a.language.empty() && a.language == b.language &&
           (a.script.empty() || b.script.empty() || a.script == b.script);
}

// The localization that serves one preference, by the steps bestLocalization names.
std::optional<std::string> servingLocalization(const std::vector<std::string>& localizations,
                                               const std::vector<LikelySubtags>& likely,
                                               const std::string& preference) {
    const std::string wanted = comparable(preference);
    for (const auto& localization : localizations)
        if (comparable(localization) == wanted) return localization;

    const LikelySubtags preferred = likelySubtags(preference);
    std::vector<std::size_t> sameScript;
    for (std::size_t i = 0; i < localizations.size(); ++i)
        if (sameLanguageAndScript(preferred, likely[i])) sameScript.push_back(i);
    for (std::size_t i : sameScript)
        if (likely[i].region == preferred.region) return localizations[i];
    // Drops one trailing subtag per round: "zh-hant-tw" is tried as "zh-hant", then as "zh", each
    // only among the same-script localizations.
    for (std::string shorter = wanted; shorter.find('-') != std::string::npos;) {
        shorter.erase(shorter.rfind('-'));
        for (std::size_t i : sameScript)
            if (comparable(localizations[i]) == shorter) return localizations[i];
    }
    if (!sameScript.empty()) return localizations[sameScript.front()];
    return std::nullopt;
}

}  // namespace

std::optional<std::string> Bundle::bestLocalization(const std::vector<std::string>& localizations,
                                                    const std::vector<std::string>& preferences) {
    std::vector<LikelySubtags> likely;
    likely.reserve(localizations.size());
    // likely[i] belongs to localizations[i], and servingLocalization relies on that pairing by
    // index.
    for (const auto& localization : localizations) likely.push_back(likelySubtags(localization));
    // An earlier preference served by any fallback step beats an exact match for a later one.
    for (const auto& preference : preferences)
        if (auto served = servingLocalization(localizations, likely, preference)) return served;
    return std::nullopt;
}
