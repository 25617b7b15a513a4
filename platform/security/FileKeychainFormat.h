#pragma once
// The keychain file: a magic, a random nonce, the items encrypted with
// AES-256-GCM under the device key (the magic authenticated with them), and the
// tag. The magic names the layout of the items inside:
//   "PKC1": per item service, account, data (items written before attributes were kept);
//   "PKC2": per item service, account, data, generic attribute, access group,
//           synchronizable flag, accessibility.
// Files are always written in the newest layout; every layout is read.

#include "platform/security/Keychain.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace FileKeychainFormat {

inline constexpr std::size_t deviceKeySize = 32;

// The sealed file for the items; nothing when encryption failed.
std::optional<std::string> seal(const std::string& deviceKey, const std::vector<KeychainItem>& items);
// The items of a sealed file; nothing when it cannot be decrypted or decoded.
std::optional<std::vector<KeychainItem>> unseal(const std::string& deviceKey, const std::string& file);

}  // namespace FileKeychainFormat
