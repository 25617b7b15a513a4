/*
 * Serialises a SecretChangeIntent as JSON text stored as a keychain password under its own
 * service, and parses it back. Every shape the decoder does not accept, from unparsable JSON to a
 * field of the wrong type, is raised as unableToConvertToString. That is the same type the
 * keychain layer gives for non-UTF-8 data, so callers handle a single case for an unusable record.
 */
#include "plugins/sqlite/engine/secret/SecretChangeIntent.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "plugins/sqlite/engine/secret/KeychainWrapper.h"
#include "platform/values/Utf8Text.h"

namespace {

using nlohmann::json;

constexpr const char* firstSecretKind = "first";
constexpr const char* changeKind = "change";

[[noreturn]] void undecodable() { throw KeychainWrapperError(KeychainErrorType::unableToConvertToString); }

const std::string& textAt(const json& record, const char* key) {
    const auto found = record.find(key);
    if (found == record.end() || !found->is_string()) undecodable();
    return found->get_ref<const std::string&>();
}

SecretChangeIntent decoded(const std::string& data) {
    // The non-throwing parse yields a discarded value on bad JSON, and is_object rejects it.
    const json record = json::parse(data, nullptr, false);
    if (!record.is_object()) undecodable();
    SecretChangeIntent intent;
    const std::string& kind = textAt(record, "kind");
    // kind defaults to change, so only the two known texts are accepted and any other text is
    // undecodable.
    if (kind == firstSecretKind) intent.kind = SecretChangeIntent::Kind::firstSecret;
    else if (kind != changeKind) undecodable();
    intent.from = textAt(record, "from");
    intent.to = textAt(record, "to");
    const auto files = record.find("files");
    if (files == record.end() || !files->is_array()) undecodable();
    // Names keep their stored order; an empty array decodes to an intent with no files.
    for (const json& name : *files) {
        if (!name.is_string()) undecodable();
        intent.files.push_back(name.get<std::string>());
    }
    return intent;
}

}  // namespace

namespace SecretChangeIntentStore {

std::optional<SecretChangeIntent> load(const std::string& account) {
    try {
        return decoded(KeychainWrapper::getPassword(account, keychainService));
    } catch (const KeychainWrapperError& error) {
        // Only not-found means "no intent"; failed reads and undecodable records propagate to the
        // caller.
        if (error.type() == KeychainErrorType::itemNotFound) return std::nullopt;
        throw;
    }
}

void save(const std::string& account, const SecretChangeIntent& intent) {
    // Texts that are not UTF-8 cannot be stored, as the passphrase store refuses them.
    if (!Utf8::isWellFormed(intent.from) || !Utf8::isWellFormed(intent.to) ||
        !std::all_of(intent.files.begin(), intent.files.end(), Utf8::isWellFormed))
        throw KeychainWrapperError(KeychainErrorType::badData);
    // The keys are the ones decoded() reads back; files is written from the vector as a JSON array
    // of strings.
    const json record = {
        {"kind", intent.kind == SecretChangeIntent::Kind::firstSecret ? firstSecretKind : changeKind},
        {"from", intent.from},
        {"to", intent.to},
        {"files", intent.files},
    };
    // The dumped object is never empty text, so storePassword always adds or replaces here and
    // never deletes.
    KeychainWrapper::storePassword(account, keychainService, record.dump());
}

void remove(const std::string& account) { KeychainWrapper::deletePassword(account, keychainService); }

}  // namespace SecretChangeIntentStore
