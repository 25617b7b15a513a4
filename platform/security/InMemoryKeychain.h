#pragma once
// A keychain held in memory, for tests: a status can be injected per
// operation so that it fails without touching the items.

#include "platform/security/Keychain.h"

#include <map>
#include <mutex>
#include <utility>

enum class KeychainOperation { copyItemData, addItem, updateItem, deleteItem, copyAccounts };

class InMemoryKeychain : public Keychain {
public:
    OSStatus copyItemData(const std::string& service, const std::string& account, std::string& data) override;
    OSStatus addItem(const std::string& service, const std::string& account, const std::string& data) override;
    OSStatus updateItem(const std::string& service, const std::string& account, const std::string& data) override;
    OSStatus deleteItem(const std::string& service, const std::string& account) override;
    OSStatus copyAccounts(const std::string& service, std::vector<std::string>& accounts) override;

    // Every later call of the operation answers `status` (nullopt: behave normally again).
    void injectStatus(KeychainOperation operation, std::optional<OSStatus> status);
    std::size_t itemCount() const;

private:
    std::optional<OSStatus> injected(KeychainOperation operation) const;

    mutable std::mutex mutex_;  // guards items_ and injected_
    std::map<std::pair<std::string, std::string>, std::string> items_;
    std::map<KeychainOperation, OSStatus> injected_;
};
