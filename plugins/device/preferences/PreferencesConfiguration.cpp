/*
 * Maps the bridge's group option to a store configuration; only the exact text NativeStorage drops
 * the prefix.
 */
#include "plugins/device/preferences/PreferencesConfiguration.h"

PreferencesConfiguration PreferencesConfiguration::forGroupOption(const std::optional<std::string>& group) {
    if (!group) return {};
    if (*group == "NativeStorage") return {Group::hestralNativeStorage()};
    return {Group::named(*group)};
}
