#pragma once
// The application bundle: its folder and its information dictionary, read
// from "Info.json" in the bundle folder (absent or unreadable: no dictionary).
//
// Preferred localizations: the dictionary's "CFBundleLocalizations" texts in
// order; without that key, its "CFBundleDevelopmentRegion" alone; else none.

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
    std::vector<std::string> preferredLocalizations() const;

    // For tests and first-run set-up.
    void setInfoDictionary(std::optional<BridgeObject> info) { info_ = std::move(info); }

private:
    std::filesystem::path folder_;
    std::optional<BridgeObject> info_;
};
