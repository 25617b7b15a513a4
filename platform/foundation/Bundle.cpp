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
    auto json = nlohmann::json::parse(text, nullptr, false);
    // A file that nests past any use counts as unreadable, like one that doesn't parse.
    if (json.is_object() && !jsonNestsDeeperThan(text)) info_ = *fromJson(json).getObject();
}

std::shared_ptr<Bundle> Bundle::main() {
    std::lock_guard lock(mainMutex);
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
    if (auto region = infoString("CFBundleDevelopmentRegion")) return {*region};
    if (!available.empty()) return {available.front()};
    return {};
}

namespace {

// A tag as it compares: lower case, subtags joined by "-".
std::string comparable(const std::string& tag) {
    std::string out = Ascii::lowerCased(tag);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

std::string languageOf(const std::string& comparableTag) { return comparableTag.substr(0, comparableTag.find('-')); }

}  // namespace

std::optional<std::string> Bundle::bestLocalization(const std::vector<std::string>& localizations,
                                                    const std::vector<std::string>& preferences) {
    for (const auto& preference : preferences) {
        for (std::string wanted = comparable(preference); !wanted.empty();) {
            for (const auto& localization : localizations)
                if (comparable(localization) == wanted) return localization;
            auto cut = wanted.rfind('-');
            wanted = cut == std::string::npos ? std::string() : wanted.substr(0, cut);
        }
        const std::string language = languageOf(comparable(preference));
        for (const auto& localization : localizations)
            if (!language.empty() && languageOf(comparable(localization)) == language) return localization;
    }
    return std::nullopt;
}
