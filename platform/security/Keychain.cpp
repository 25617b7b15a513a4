/*
 * Implements the Keychain base. Each public operation first consults the injected-status table:
 * when a status is waiting, it returns that status without touching items; otherwise it calls the
 * subclass's stored operation. The (service, account) shortcuts build queries or attributes and go
 * through the same public operations, so injections reach them too. The file also holds query
 * matching, the accessibility name table, status messages and the process-wide current keychain,
 * each behind its own mutex where shared.
 */
#include "platform/security/Keychain.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

std::mutex currentMutex;  // guards currentKeychainInstance
std::shared_ptr<Keychain> currentKeychainInstance;

// Both name lookups scan this table linearly; a new accessibility value needs an entry here.
constexpr std::array<std::pair<KeychainAccessibility, std::string_view>, 5> accessibilityNames{{
    {KeychainAccessibility::whenUnlocked, "whenUnlocked"},
    {KeychainAccessibility::afterFirstUnlock, "afterFirstUnlock"},
    {KeychainAccessibility::whenUnlockedThisDeviceOnly, "whenUnlockedThisDeviceOnly"},
    {KeychainAccessibility::afterFirstUnlockThisDeviceOnly, "afterFirstUnlockThisDeviceOnly"},
    {KeychainAccessibility::whenPasscodeSetThisDeviceOnly, "whenPasscodeSetThisDeviceOnly"},
}};

// An item whose attribute is absent never matches a query that names it.
template <class Wanted, class Actual>
bool matchesIfNamed(const std::optional<Wanted>& wanted, const Actual& actual) {
    // An unnamed attribute matches anything. For optional attributes, an absent value compares
    // unequal to every named one.
    return !wanted || actual == *wanted;
}

}  // namespace

std::string_view accessibilityName(KeychainAccessibility accessibility) {
    for (const auto& [value, name] : accessibilityNames)
        if (value == accessibility) return name;
    // A value missing from the table falls back to the default accessibility's name.
    return "whenUnlocked";
}

std::optional<KeychainAccessibility> accessibilityNamed(std::string_view name) {
    for (const auto& [value, known] : accessibilityNames)
        if (known == name) return value;
    // The match is exact and case-sensitive; unknown names give nullopt.
    return std::nullopt;
}

bool KeychainQuery::matches(const KeychainItemAttributes& item) const {
    return matchesIfNamed(service, item.service) && matchesIfNamed(account, item.account) &&
           matchesIfNamed(generic, item.generic) && matchesIfNamed(synchronizable, item.synchronizable) &&
           matchesIfNamed(accessible, item.accessible) && matchesIfNamed(accessGroup, item.accessGroup);
}

std::optional<OSStatus> Keychain::takeInjected(KeychainOperation operation) {
    std::lock_guard lock(injectedMutex_);
    auto it = injected_.find(operation);
    if (it == injected_.end()) return std::nullopt;
    // Counts down one-shot entries. With injectStatusOnce(add, s, 3), callsBefore is 2: two adds
    // behave normally, the third answers s and erases the entry. Persistent entries are never
    // erased here.
    if (it->second.callsBefore > 0) {
        --it->second.callsBefore;
        return std::nullopt;
    }
    const OSStatus status = it->second.status;
    if (it->second.once) injected_.erase(it);
    return status;
}

void Keychain::injectStatus(KeychainOperation operation, std::optional<OSStatus> status) {
    std::lock_guard lock(injectedMutex_);
    if (status) {
        // This replaces any pending one-shot entry for the operation.
        injected_[operation] = {*status, false};
    } else {
        injected_.erase(operation);
    }
}

void Keychain::injectStatusOnce(KeychainOperation operation, OSStatus status, int nth) {
    std::lock_guard lock(injectedMutex_);
    // An nth below 1 is treated as 1. The entry replaces any existing one for the operation,
    // including a persistent one.
    injected_[operation] = {status, true, std::max(nth, 1) - 1};
}

OSStatus Keychain::add(const KeychainItemAttributes& attributes, const std::string& data) {
    if (auto status = takeInjected(KeychainOperation::add)) return *status;
    return addStored(attributes, data);
}

OSStatus Keychain::update(const KeychainQuery& query, const std::string& data) {
    if (auto status = takeInjected(KeychainOperation::update)) return *status;
    return updateStored(query, data);
}

OSStatus Keychain::copyMatching(const KeychainQuery& query, KeychainMatchLimit limit,
                                std::vector<KeychainItem>& found) {
    // Cleared first, so an injected status leaves found empty.
    found.clear();
    if (auto status = takeInjected(KeychainOperation::copy)) return *status;
    return copyStored(query, limit, found);
}

OSStatus Keychain::deleteMatching(const KeychainQuery& query) {
    if (auto status = takeInjected(KeychainOperation::remove)) return *status;
    return deleteStored(query);
}

OSStatus Keychain::copyItemData(const std::string& service, const std::string& account, std::string& data) {
    std::vector<KeychainItem> found;
    const OSStatus status = copyMatching({.service = service, .account = account}, KeychainMatchLimit::one, found);
    // With limit one, success is taken to mean at least one item was found; on failure data is
    // left unchanged.
    if (status == errSecSuccess) data = std::move(found.front().data);
    return status;
}

OSStatus Keychain::addItem(const std::string& service, const std::string& account, const std::string& data) {
    // KeychainOperation::addItem equals add, so a status injected for either name hits both add
    // and this shortcut.
    return add({.service = service, .account = account}, data);
}

OSStatus Keychain::updateItem(const std::string& service, const std::string& account, const std::string& data) {
    return update({.service = service, .account = account}, data);
}

OSStatus Keychain::deleteItem(const std::string& service, const std::string& account) {
    return deleteMatching({.service = service, .account = account});
}

OSStatus Keychain::copyAccounts(const std::string& service, std::vector<std::string>& accounts) {
    accounts.clear();
    std::vector<KeychainItem> found;
    const OSStatus status = copyMatching({.service = service}, KeychainMatchLimit::all, found);
    // A service with no items is not an error here. Other statuses pass through. Accounts come out
    // sorted because copyMatching orders by service and account, and the service is fixed.
    if (status == errSecItemNotFound) return errSecSuccess;
    for (auto& item : found) accounts.push_back(std::move(item.attributes.account));
    return status;
}

std::optional<std::string> keychainStatusMessage(OSStatus status) {
    switch (status) {
    case errSecSuccess: return "No error.";
    case errSecIO: return "I/O error.";
    case errSecParam: return "One or more parameters passed to a function were not valid.";
    case errSecAllocate: return "Failed to allocate memory.";
    case errSecNotAvailable: return "No keychain is available.";
    case errSecDuplicateItem: return "The specified item already exists in the keychain.";
    case errSecItemNotFound: return "The specified item could not be found in the keychain.";
    case errSecInteractionNotAllowed: return "User interaction is not allowed.";
    case errSecDecode: return "Unable to decode the provided data.";
    // Unknown statuses have no message; callers then have nothing to show but the number.
    default: return std::nullopt;
    }
}

std::shared_ptr<Keychain> currentKeychain() {
    std::lock_guard lock(currentMutex);
    // Returns a shared_ptr copy, so the caller keeps the keychain alive even if setCurrentKeychain
    // replaces it meanwhile.
    return currentKeychainInstance;
}

void setCurrentKeychain(std::shared_ptr<Keychain> keychain) {
    std::lock_guard lock(currentMutex);
    currentKeychainInstance = std::move(keychain);
}
