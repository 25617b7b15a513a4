#pragma once
// The items of a keychain and what each operation does to them, shared by
// the keychain implementations. Not thread-safe: its owner guards it.

#include "platform/security/Keychain.h"

#include <map>
#include <tuple>

class KeychainItems {
public:
    OSStatus add(const KeychainItemAttributes& attributes, const std::string& data);
    OSStatus update(const KeychainQuery& query, const std::string& data);
    OSStatus copy(const KeychainQuery& query, KeychainMatchLimit limit, std::vector<KeychainItem>& found) const;
    OSStatus remove(const KeychainQuery& query);

    // Attributes of every item, in order of service and account.
    std::vector<KeychainItemAttributes> attributes() const;
    std::size_t size() const { return items_.size(); }

private:
    // What makes an item one of a kind: service, account, access group, synchronizable.
    using Identity = std::tuple<std::string, std::string, std::optional<std::string>, bool>;
    static Identity identityOf(const KeychainItemAttributes& attributes);

    std::map<Identity, KeychainItem> items_;
};
