/*
 * Holds keychain items in a map keyed by their identity tuple. Because of that key, add refuses a
 * second item with the same service, account, access group and synchronizable flag, while update,
 * copy and remove act on every item a query matches. Each operation answers with a platform status
 * code, and with errSecItemNotFound when nothing matched. Iteration follows the map's ordering of
 * the identity tuple, so copy with a limit of one returns the first match in that order.
 */
#include "platform/security/KeychainItems.h"

KeychainItems::Identity KeychainItems::identityOf(const KeychainItemAttributes& attributes) {
    return {attributes.service, attributes.account, attributes.accessGroup, attributes.synchronizable};
}

OSStatus KeychainItems::add(const KeychainItemAttributes& attributes, const std::string& data) {
    // try_emplace leaves an existing item untouched, its data included, and reports false in
    // .second; the item built here is then discarded.
    const bool added = items_.try_emplace(identityOf(attributes), KeychainItem{attributes, data}).second;
    return added ? errSecSuccess : errSecDuplicateItem;
}

OSStatus KeychainItems::update(const KeychainQuery& query, const std::string& data) {
    OSStatus status = errSecItemNotFound;
    for (auto& [identity, item] : items_) {
        if (!query.matches(item.attributes)) continue;
        item.data = data;
        status = errSecSuccess;
    }
    return status;
}

OSStatus KeychainItems::copy(const KeychainQuery& query, KeychainMatchLimit limit,
                             std::vector<KeychainItem>& found) const {
    found.clear();
    for (const auto& [identity, item] : items_) {
        if (!query.matches(item.attributes)) continue;
        found.push_back(item);
        if (limit == KeychainMatchLimit::one) break;
    }
    return found.empty() ? errSecItemNotFound : errSecSuccess;
}

OSStatus KeychainItems::remove(const KeychainQuery& query) {
    const auto removed = std::erase_if(items_, [&](const auto& entry) { return query.matches(entry.second.attributes); });
    return removed > 0 ? errSecSuccess : errSecItemNotFound;
}

std::vector<KeychainItemAttributes> KeychainItems::attributes() const {
    std::vector<KeychainItemAttributes> all;
    all.reserve(items_.size());
    for (const auto& [identity, item] : items_) all.push_back(item.attributes);
    return all;
}
