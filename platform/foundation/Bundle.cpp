#include "platform/foundation/Bundle.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/FileSystem.h"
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

std::vector<std::string> Bundle::preferredLocalizations() const {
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
