#pragma once
// The device keychain stand-in: generic-password items, each a byte string
// with its attributes. Operations answer with status codes like the
// platform's (0 success, -25300 item not found, -25299 duplicate item).
//
// An item is one of a kind by its service, account, access group and
// synchronizable flag: adding a second such item answers errSecDuplicateItem.
// Queries locate items by service, account, generic attribute, synchronizable
// flag, accessibility and access group; an attribute a query leaves unnamed
// matches any value (a query naming no service matches every service).
//
// Implementations: InMemoryKeychain (tests) and FileKeychain (the program's,
// persistent below --root). Every keychain accepts injected statuses, so that
// tests and sim/keychain can make an operation fail without touching items.
// Item data is secret: no implementation writes it to a log, a message or
// standard output.
//
// The process-wide current keychain is set once by the runtime at start-up
// (and replaced by tests); code that needs the keychain asks currentKeychain().

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using OSStatus = std::int32_t;

inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecIO = -36;
inline constexpr OSStatus errSecParam = -50;
inline constexpr OSStatus errSecAllocate = -108;
inline constexpr OSStatus errSecNotAvailable = -25291;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;
inline constexpr OSStatus errSecDecode = -26275;

// When an item's data may be read. The numbers are stored in the keychain file.
enum class KeychainAccessibility : std::uint8_t {
    whenUnlocked = 0,  // what an item gets when its writer names none
    afterFirstUnlock = 1,
    whenUnlockedThisDeviceOnly = 2,
    afterFirstUnlockThisDeviceOnly = 3,
    whenPasscodeSetThisDeviceOnly = 4,
};

std::string_view accessibilityName(KeychainAccessibility accessibility);
std::optional<KeychainAccessibility> accessibilityNamed(std::string_view name);

// The attributes of one generic-password item. Account and generic attribute are bytes.
struct KeychainItemAttributes {
    std::string service{};
    std::string account{};
    std::optional<std::string> generic{};
    bool synchronizable = false;
    KeychainAccessibility accessible = KeychainAccessibility::whenUnlocked;
    std::optional<std::string> accessGroup{};

    bool operator==(const KeychainItemAttributes&) const = default;
};

struct KeychainItem {
    KeychainItemAttributes attributes{};
    std::string data{};
};

// Which items an operation applies to: those matching every named attribute.
struct KeychainQuery {
    std::optional<std::string> service{};
    std::optional<std::string> account{};
    std::optional<std::string> generic{};
    std::optional<bool> synchronizable{};
    std::optional<KeychainAccessibility> accessible{};
    std::optional<std::string> accessGroup{};

    bool matches(const KeychainItemAttributes& item) const;
};

enum class KeychainMatchLimit { one, all };

// The operations a status can be injected into.
enum class KeychainOperation {
    add,
    update,
    copy,
    remove,
    // The names of the (service, account) shortcuts that map onto them.
    addItem = add,
    updateItem = update,
    copyItemData = copy,
    deleteItem = remove,
};

class Keychain {
public:
    virtual ~Keychain() = default;

    // Adds the item; errSecDuplicateItem when one with the same service,
    // account, access group and synchronizable flag exists.
    OSStatus add(const KeychainItemAttributes& attributes, const std::string& data);
    // Replaces the data of every match; errSecItemNotFound when none.
    OSStatus update(const KeychainQuery& query, const std::string& data);
    // The first match (limit one) or every match, in order of service and
    // account; errSecItemNotFound (and nothing found) when none.
    OSStatus copyMatching(const KeychainQuery& query, KeychainMatchLimit limit, std::vector<KeychainItem>& found);
    // Deletes every match; errSecItemNotFound when none.
    OSStatus deleteMatching(const KeychainQuery& query);

    // Shortcuts for items known by service and account alone: they add items
    // without further attributes and match whatever further attributes an item has.
    OSStatus copyItemData(const std::string& service, const std::string& account, std::string& data);
    OSStatus addItem(const std::string& service, const std::string& account, const std::string& data);
    OSStatus updateItem(const std::string& service, const std::string& account, const std::string& data);
    OSStatus deleteItem(const std::string& service, const std::string& account);
    // Accounts of the service's items, sorted; success with none when empty.
    OSStatus copyAccounts(const std::string& service, std::vector<std::string>& accounts);

    // Every later call of the operation answers `status` (nullopt: behave normally again).
    void injectStatus(KeychainOperation operation, std::optional<OSStatus> status);
    // The nth next call of the operation (1: the next one) answers `status`;
    // the calls before and after it behave normally.
    void injectStatusOnce(KeychainOperation operation, OSStatus status, int nth = 1);

    // The attributes of every item, for inspection; injected statuses don't apply.
    virtual OSStatus listItems(std::vector<KeychainItemAttributes>& items) = 0;

protected:
    // The operations themselves, behind the injected statuses.
    virtual OSStatus addStored(const KeychainItemAttributes& attributes, const std::string& data) = 0;
    virtual OSStatus updateStored(const KeychainQuery& query, const std::string& data) = 0;
    virtual OSStatus copyStored(const KeychainQuery& query, KeychainMatchLimit limit,
                                std::vector<KeychainItem>& found) = 0;
    virtual OSStatus deleteStored(const KeychainQuery& query) = 0;

private:
    struct Injected {
        OSStatus status;
        bool once;
        int callsBefore = 0;  // calls that still behave normally first
    };
    // The injected status for this call, used up when it was for one call.
    std::optional<OSStatus> takeInjected(KeychainOperation operation);

    std::mutex injectedMutex_;  // guards injected_
    std::map<KeychainOperation, Injected> injected_;
};

// The platform's message for a status, when it has one.
std::optional<std::string> keychainStatusMessage(OSStatus status);

// The current keychain, or nullptr when none has been set.
std::shared_ptr<Keychain> currentKeychain();
void setCurrentKeychain(std::shared_ptr<Keychain> keychain);
