#pragma once
// Which group the preferences store keeps its keys in.

#include <optional>
#include <string>

struct PreferencesConfiguration {
    class Group {
    public:
        // Keys under the group name and a full stop.
        static Group named(std::string name) { return Group(std::move(name)); }
        // Keys as they are given, with no prefix.
        static Group hestralNativeStorage() { return Group(std::nullopt); }

        bool isHestralNativeStorage() const { return !name_; }
        std::string prefix() const { return name_ ? *name_ + "." : std::string(); }
        bool operator==(const Group&) const = default;

    private:
        explicit Group(std::optional<std::string> name) : name_(std::move(name)) {}
        std::optional<std::string> name_;  // nothing: hestralNativeStorage
    };

    Group group = Group::named(kDefaultGroup);

    // The configuration for a "group" option: none gives the default group,
    // exactly "NativeStorage" keys without prefix, any other text (the empty
    // one too) that named group.
    static PreferencesConfiguration forGroupOption(const std::optional<std::string>& group);

    static constexpr const char* kDefaultGroup = "PelloraStorage";
};
