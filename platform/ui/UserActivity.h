#pragma once

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Url.h"

inline const std::string NSUserActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";

struct UserActivity {
    std::string activityType = NSUserActivityTypeBrowsingWeb;
    std::optional<Url> webpageURL;
};

// Restoring objects handed back after a continuation; nothing stands for nil.
using RestorationHandler = std::function<void(std::optional<std::vector<std::any>>)>;
