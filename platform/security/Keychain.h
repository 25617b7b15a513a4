#pragma once
// The device keychain stand-in: generic-password items keyed by (service,
// account), each holding a byte string. Operations answer with status codes
// like the platform's (0 success, -25300 item not found, -25299 duplicate item).
//
// Implementations: InMemoryKeychain (tests, injectable failures) and
// FileKeychain (the program's, persistent below --root). Item data is secret:
// no implementation writes it to a log, a message or standard output.
//
// The process-wide current keychain is set once by the runtime at start-up
// (and replaced by tests); code that needs the keychain asks currentKeychain().

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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

class Keychain {
public:
    virtual ~Keychain() = default;

    // Data of the item; errSecItemNotFound when there is none.
    virtual OSStatus copyItemData(const std::string& service, const std::string& account,
                                  std::string& data) = 0;
    // errSecDuplicateItem when the item exists already.
    virtual OSStatus addItem(const std::string& service, const std::string& account, const std::string& data) = 0;
    // errSecItemNotFound when there is no such item.
    virtual OSStatus updateItem(const std::string& service, const std::string& account,
                                const std::string& data) = 0;
    // errSecItemNotFound when there is no such item.
    virtual OSStatus deleteItem(const std::string& service, const std::string& account) = 0;
    // Accounts of the service's items, sorted; success with none when empty.
    virtual OSStatus copyAccounts(const std::string& service, std::vector<std::string>& accounts) = 0;
};

// The platform's message for a status, when it has one.
std::optional<std::string> keychainStatusMessage(OSStatus status);

// The current keychain, or nullptr when none has been set.
std::shared_ptr<Keychain> currentKeychain();
void setCurrentKeychain(std::shared_ptr<Keychain> keychain);
