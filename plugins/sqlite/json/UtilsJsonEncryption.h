#pragma once
// The encrypted form of a database description, the text under "expData":
// Base64 (standard alphabet, "=" padding, no line breaks) of
//
//   offset 0       21 bytes   salt, random for each encryption
//   offset 21      12 bytes   AES-GCM nonce, random for each encryption
//   offset 33      n bytes    ciphertext of the description's compact JSON text
//   offset 33 + n  16 bytes   AES-GCM tag (no additional authenticated data)
//
// The AES-256 key is PBKDF2-HMAC-SHA256 (10000 iterations, 32 bytes) of the
// passphrase stored in the keychain for the account (service "unlockSecret")
// with the salt bytes. Decryption takes the salt from the text itself, so an
// export made with any salt, a fixed one included, decrypts with the same
// passphrase. Keys and passphrases are wiped from memory after use.
//
// Failures are UtilsJsonError with case encryptDictionaryToBase64 or
// decryptBase64ToDictionary; a keychain failure of the passphrase check
// passes unchanged, and so does the JSON writer's error for text that is not
// UTF-8.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/values/BridgeValue.h"
#include "plugins/sqlite/json/UtilsJson.h"

namespace UtilsJson {

inline constexpr std::size_t jsonSaltLength = 21;
inline constexpr std::size_t jsonNonceLength = 12;
inline constexpr std::size_t jsonTagLength = 16;
inline constexpr int jsonKeyIterations = 10000;

std::string encryptDictionaryToBase64(const BridgeObject& dictionary, const std::string& account);

// A top-level JSON array decrypts to an empty dictionary.
BridgeObject decryptBase64ToDictionary(const std::string& expData, const std::string& account);

// The 32-byte key for a passphrase and salt; empty when the derivation fails.
// The caller wipes it.
std::vector<std::uint8_t> deriveJsonKey(const std::string& passphrase, const std::vector<std::uint8_t>& salt);

}  // namespace UtilsJson
