#pragma once
// Values per key in the keychain's generic-password items of one service. An
// item's account and generic attribute are the key's UTF-8 bytes and its data
// the value's bytes; a single key is looked up with its synchronizable flag
// (not synchronizable unless asked) and any accessibility.
//
// Every operation uses the current keychain. A keychain failure (any status
// but success and, where the operation expects it, item not found) raises
// KeychainAccessError; its message names the status, never a key or a value.

#include "platform/security/Keychain.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

enum class KeychainAccessErrorCase { unavailable, failed };

class KeychainAccessError : public std::runtime_error {
public:
    KeychainAccessError(KeychainAccessErrorCase errorCase, OSStatus status);
    KeychainAccessErrorCase errorCase() const { return case_; }
    OSStatus status() const { return status_; }

private:
    KeychainAccessErrorCase case_;
    OSStatus status_;
};

class KeychainAccessWrapper {
public:
    explicit KeychainAccessWrapper(std::string serviceName, std::optional<std::string> accessGroup = std::nullopt);

    // The default wrapper: bound to the main bundle's identifier, or to
    // `fallbackServiceName` when the bundle has none.
    static KeychainAccessWrapper standard();
    static constexpr const char* fallbackServiceName = "KeychainAccessWrapper";

    const std::string& serviceName() const { return serviceName_; }

    // The key's item exists and its data can be read.
    bool hasItem(const std::string& key, bool synchronizable = false) const;
    // The item's data; nothing when there is no item for the key.
    std::optional<std::string> readData(const std::string& key, bool synchronizable = false) const;
    // The item's data as text; nothing when there is no item or its data is not UTF-8.
    std::optional<std::string> readText(const std::string& key, bool synchronizable = false) const;
    // Adds the key's item with the value, or replaces the value of the item there is.
    void write(const std::string& value, const std::string& key, KeychainAccessibility accessibility,
               bool synchronizable) const;
    // True when the item was deleted, false when there was none.
    bool removeItem(const std::string& key, bool synchronizable = false) const;
    // The keys of every item of the service (any synchronizable flag) whose
    // account is UTF-8 text, without repeats, in the keychain's order.
    std::vector<std::string> listKeys() const;
    // Deletes every item of the service; true when there was any.
    bool removeAll() const;

private:
    KeychainQuery keyQuery(const std::string& key, bool synchronizable) const;
    KeychainQuery serviceQuery() const;

    std::string serviceName_;                 // constant after construction
    std::optional<std::string> accessGroup_;  // constant after construction
};
