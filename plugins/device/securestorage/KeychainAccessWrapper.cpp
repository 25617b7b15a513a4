/*
 * Implements the keychain wrapper. Each operation first fetches the current keychain, then builds
 * a query from the service and access group; a single-key query also sets the key as account and
 * generic attribute, plus its synchronizable flag. The returned status is mapped through found or
 * checked directly. hasItem and readText both read through readData. write tries an add and falls
 * back to an update when the item exists. listKeys and removeAll use the service-only query.
 */
#include "plugins/device/securestorage/KeychainAccessWrapper.h"

#include "platform/foundation/Bundle.h"
#include "platform/values/Utf8Text.h"

#include <algorithm>
#include <memory>

namespace {

std::string failureMessage(OSStatus status) {
    // When keychainStatusMessage has no text for the status, the message ends in "status " and the
    // status's decimal number, so it never carries a key or a value.
    return "Keychain operation failed: " + keychainStatusMessage(status).value_or("status " + std::to_string(status));
}

std::shared_ptr<Keychain> keychain() {
    auto current = currentKeychain();
    // Every operation calls this before touching any item, so a missing keychain raises the
    // unavailable case rather than failed.
    if (!current) throw KeychainAccessError(KeychainAccessErrorCase::unavailable, errSecNotAvailable);
    return current;
}

// Success, or item not found where the caller expects it; anything else raises.
bool found(OSStatus status) {
    if (status == errSecSuccess) return true;
    if (status == errSecItemNotFound) return false;
    // Any other status raises the failed case. Callers that ignore the result, such as listKeys,
    // therefore still raise on real failures.
    throw KeychainAccessError(KeychainAccessErrorCase::failed, status);
}

}  // namespace

KeychainAccessError::KeychainAccessError(KeychainAccessErrorCase errorCase, OSStatus status)
    : std::runtime_error(failureMessage(status)), case_(errorCase), status_(status) {}

KeychainAccessWrapper::KeychainAccessWrapper(std::string serviceName, std::optional<std::string> accessGroup)
    : serviceName_(std::move(serviceName)), accessGroup_(std::move(accessGroup)) {}

KeychainAccessWrapper KeychainAccessWrapper::standard() {
    auto bundle = Bundle::main();
    auto identifier = bundle ? bundle->infoString("CFBundleIdentifier") : std::nullopt;
    // An empty identifier counts as missing and also gives the fallback service.
    return KeychainAccessWrapper(identifier && !identifier->empty() ? *identifier : fallbackServiceName);
}

KeychainQuery KeychainAccessWrapper::keyQuery(const std::string& key, bool synchronizable) const {
    // The key is both the account and the generic attribute, matching the attributes write stores.
    return {.service = serviceName_,
            .account = key,
            .generic = key,
            .synchronizable = synchronizable,
            .accessGroup = accessGroup_};
}

KeychainQuery KeychainAccessWrapper::serviceQuery() const {
    // No account and no synchronizable flag are set, so the query matches items of the service
    // regardless of key.
    return {.service = serviceName_, .accessGroup = accessGroup_};
}

bool KeychainAccessWrapper::hasItem(const std::string& key, bool synchronizable) const {
    // Reads the whole item data just to test for it, and raises on the same failures as readData.
    return readData(key, synchronizable).has_value();
}

std::optional<std::string> KeychainAccessWrapper::readData(const std::string& key, bool synchronizable) const {
    std::vector<KeychainItem> items;
    // Not found gives nothing rather than raising. The match limit is one, so only the first
    // matching item's data is returned.
    if (!found(keychain()->copyMatching(keyQuery(key, synchronizable), KeychainMatchLimit::one, items)))
        return std::nullopt;
    return std::move(items.front().data);
}

std::optional<std::string> KeychainAccessWrapper::readText(const std::string& key, bool synchronizable) const {
    auto data = readData(key, synchronizable);
    // Data that is not well-formed UTF-8 gives nothing, the same answer as a missing item.
    if (!data || !Utf8::isWellFormed(*data)) return std::nullopt;
    return data;
}

void KeychainAccessWrapper::write(const std::string& value, const std::string& key,
                                  KeychainAccessibility accessibility, bool synchronizable) const {
    auto store = keychain();
    const KeychainItemAttributes attributes{.service = serviceName_,
                                            .account = key,
                                            .generic = key,
                                            .synchronizable = synchronizable,
                                            .accessible = accessibility,
                                            .accessGroup = accessGroup_};
    OSStatus status = store->add(attributes, value);
    // The update is given only the value, not the accessibility, and targets the same key and
    // synchronizable flag as the add.
    if (status == errSecDuplicateItem) status = store->update(keyQuery(key, synchronizable), value);
    // A failed add other than a duplicate, or a failed update, raises the failed case.
    if (status != errSecSuccess) throw KeychainAccessError(KeychainAccessErrorCase::failed, status);
}

bool KeychainAccessWrapper::removeItem(const std::string& key, bool synchronizable) const {
    return found(keychain()->deleteMatching(keyQuery(key, synchronizable)));
}

std::vector<std::string> KeychainAccessWrapper::listKeys() const {
    std::vector<KeychainItem> items;
    // The found result is dropped: not found leaves items empty, giving an empty list.
    found(keychain()->copyMatching(serviceQuery(), KeychainMatchLimit::all, items));
    std::vector<std::string> keys;
    for (auto& item : items) {
        auto& account = item.attributes.account;
        // The same account can occur in several items, for example with both synchronizable flags.
        // So "a" stored both ways is listed once, and accounts that are not UTF-8 are skipped.
        if (Utf8::isWellFormed(account) && std::find(keys.begin(), keys.end(), account) == keys.end())
            keys.push_back(std::move(account));
    }
    return keys;
}

// True when any item of the service was deleted, false when the service had none.
bool KeychainAccessWrapper::removeAll() const { return found(keychain()->deleteMatching(serviceQuery())); }
