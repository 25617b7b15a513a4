#include "platform/security/InMemoryKeychain.h"

std::optional<OSStatus> InMemoryKeychain::injected(KeychainOperation operation) const {
    auto it = injected_.find(operation);
    if (it == injected_.end()) return std::nullopt;
    return it->second;
}

void InMemoryKeychain::injectStatus(KeychainOperation operation, std::optional<OSStatus> status) {
    std::lock_guard lock(mutex_);
    if (status) {
        injected_[operation] = *status;
    } else {
        injected_.erase(operation);
    }
}

std::size_t InMemoryKeychain::itemCount() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

OSStatus InMemoryKeychain::copyItemData(const std::string& service, const std::string& account, std::string& data) {
    std::lock_guard lock(mutex_);
    if (auto status = injected(KeychainOperation::copyItemData)) return *status;
    auto it = items_.find({service, account});
    if (it == items_.end()) return errSecItemNotFound;
    data = it->second;
    return errSecSuccess;
}

OSStatus InMemoryKeychain::addItem(const std::string& service, const std::string& account, const std::string& data) {
    std::lock_guard lock(mutex_);
    if (auto status = injected(KeychainOperation::addItem)) return *status;
    return items_.try_emplace({service, account}, data).second ? errSecSuccess : errSecDuplicateItem;
}

OSStatus InMemoryKeychain::updateItem(const std::string& service, const std::string& account,
                                      const std::string& data) {
    std::lock_guard lock(mutex_);
    if (auto status = injected(KeychainOperation::updateItem)) return *status;
    auto it = items_.find({service, account});
    if (it == items_.end()) return errSecItemNotFound;
    it->second = data;
    return errSecSuccess;
}

OSStatus InMemoryKeychain::deleteItem(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    if (auto status = injected(KeychainOperation::deleteItem)) return *status;
    return items_.erase({service, account}) > 0 ? errSecSuccess : errSecItemNotFound;
}

OSStatus InMemoryKeychain::copyAccounts(const std::string& service, std::vector<std::string>& accounts) {
    std::lock_guard lock(mutex_);
    if (auto status = injected(KeychainOperation::copyAccounts)) return *status;
    accounts.clear();
    for (const auto& [key, data] : items_) {
        if (key.first == service) accounts.push_back(key.second);
    }
    return errSecSuccess;
}
