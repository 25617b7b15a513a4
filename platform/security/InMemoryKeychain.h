/*
 * Declares a keychain whose items live only in one KeychainItems member behind a mutex; itemCount
 * lets tests check how many items are held.
 */
#pragma once
// A keychain held in memory, for tests.

#include "platform/security/Keychain.h"
#include "platform/security/KeychainItems.h"

#include <mutex>

class InMemoryKeychain : public Keychain {
public:
    OSStatus listItems(std::vector<KeychainItemAttributes>& items) override;
    std::size_t itemCount() const;

protected:
    OSStatus addStored(const KeychainItemAttributes& attributes, const std::string& data) override;
    OSStatus updateStored(const KeychainQuery& query, const std::string& data) override;
    OSStatus copyStored(const KeychainQuery& query, KeychainMatchLimit limit, std::vector<KeychainItem>& found) override;
    OSStatus deleteStored(const KeychainQuery& query) override;

private:
    // Mutable so that the const itemCount can lock it.
    mutable std::mutex mutex_;  // guards items_
    KeychainItems items_;
};
