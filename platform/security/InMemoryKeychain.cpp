/*
 * Each operation takes the mutex and forwards to the KeychainItems collection, which does the
 * matching, duplicate checks and status codes. Injected statuses are answered by the Keychain base
 * before these are reached, and nothing is kept beyond the object's lifetime.
 */
#include "platform/security/InMemoryKeychain.h"

std::size_t InMemoryKeychain::itemCount() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

// Replaces the caller's vector with item attributes only; item data is never handed out here.
OSStatus InMemoryKeychain::listItems(std::vector<KeychainItemAttributes>& items) {
    std::lock_guard lock(mutex_);
    items = items_.attributes();
    return errSecSuccess;
}

OSStatus InMemoryKeychain::addStored(const KeychainItemAttributes& attributes, const std::string& data) {
    std::lock_guard lock(mutex_);
    return items_.add(attributes, data);
}

OSStatus InMemoryKeychain::updateStored(const KeychainQuery& query, const std::string& data) {
    std::lock_guard lock(mutex_);
    return items_.update(query, data);
}

OSStatus InMemoryKeychain::copyStored(const KeychainQuery& query, KeychainMatchLimit limit,
                                      std::vector<KeychainItem>& found) {
    std::lock_guard lock(mutex_);
    return items_.copy(query, limit, found);
}

OSStatus InMemoryKeychain::deleteStored(const KeychainQuery& query) {
    std::lock_guard lock(mutex_);
    return items_.remove(query);
}
