// The passphrase store over the keychain: statuses, the legacy-account copy
// and read failures that must never count as "nothing stored".
#include "plugins/sqlite/engine/secret/KeychainWrapper.h"
#include "plugins/sqlite/engine/secret/UtilsSecret.h"

#include "tests/plugins/sqlite/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Both names are taken from UtilsSecret so the tests use exactly the keys the store uses.
const std::string service = UtilsSecret::keychainService;
const std::string account = UtilsSecret::accountForPrefix("app");

class PassphraseStoreTest : public engine_test::DeviceFixture {
protected:
    std::string stored(const std::string& forAccount) {
        std::string data;
        return keychain->copyItemData(service, forAccount, data) == errSecSuccess ? data : "<none>";
    }
};

// Fixes the exact account text that the "app" prefix produces.
TEST_F(PassphraseStoreTest, AccountIsPrefixedPluginName) {
    EXPECT_EQ(account, "app_PelloraSQLitePlugin");
}

// Storing again replaces the item rather than adding one, and storing an empty string removes it;
// with nothing stored, both an empty store and a delete return without throwing.
TEST_F(PassphraseStoreTest, StoreReplacesAndEmptyRemoves) {
    KeychainWrapper::storePassword(account, service, "first");
    // Non-ASCII UTF-8 text must come back unchanged.
    KeychainWrapper::storePassword(account, service, "second caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(KeychainWrapper::getPassword(account, service), "second caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(keychain->itemCount(), 1u);
    KeychainWrapper::storePassword(account, service, "");
    EXPECT_EQ(keychain->itemCount(), 0u);
    EXPECT_NO_THROW(KeychainWrapper::storePassword(account, service, ""));
    EXPECT_NO_THROW(KeychainWrapper::deletePassword(account, service));
}

// Each case sets up an existing item and makes one keychain operation return the given status. A
// status without known text appears as "Status Code: N", and a read that finds nothing carries no
// message. In "update after duplicate fails" the store meets the existing item and falls back to
// an update, which then returns the injected -1.
TEST_F(PassphraseStoreTest, WrapperFailuresByStatus) {
    struct Case {
        const char* name;
        KeychainOperation injectedOperation;
        OSStatus status;
        std::function<void()> call;
        KeychainErrorType type;
        std::optional<std::string> message;
    };
    const auto get = [] { KeychainWrapper::getPassword(account, service); };
    const auto store = [] { KeychainWrapper::storePassword(account, service, "secret"); };
    const auto update = [] { KeychainWrapper::updatePassword(account, service, "secret"); };
    const auto remove = [] { KeychainWrapper::deletePassword(account, service); };
    const std::vector<Case> cases = {
        {"read not found", KeychainOperation::copyItemData, errSecItemNotFound, get, KeychainErrorType::itemNotFound,
         std::nullopt},
        {"read locked", KeychainOperation::copyItemData, errSecInteractionNotAllowed, get,
         KeychainErrorType::servicesError, "User interaction is not allowed."},
        {"read unknown status", KeychainOperation::copyItemData, -4242, get, KeychainErrorType::servicesError,
         "Status Code: -4242"},
        {"add fails", KeychainOperation::addItem, errSecIO, store, KeychainErrorType::servicesError, "I/O error."},
        {"update after duplicate fails", KeychainOperation::updateItem, -1, store, KeychainErrorType::servicesError,
         "Status Code: -1"},
        {"update not found", KeychainOperation::updateItem, errSecItemNotFound, update,
         KeychainErrorType::itemNotFound, "Matching Item Not Found"},
        {"delete fails", KeychainOperation::deleteItem, errSecNotAvailable, remove, KeychainErrorType::servicesError,
         "No keychain is available."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keychain->addItem(service, account, "existing");
        keychain->injectStatus(c.injectedOperation, c.status);
        try {
            c.call();
            ADD_FAILURE() << "did not fail";
        } catch (const KeychainWrapperError& error) {
            EXPECT_EQ(error.type(), c.type);
            EXPECT_EQ(error.hasMessage(), c.message.has_value());
            EXPECT_EQ(error.message(), c.message.value_or(""));
        }
        // After the injection is cleared the existing item must be unchanged; it is then deleted
        // so the next case starts from one item again.
        keychain->injectStatus(c.injectedOperation, std::nullopt);
        EXPECT_EQ(stored(account), "existing");
        keychain->deleteItem(service, account);
    }
}

// Data that is not valid UTF-8 fails a read with unableToConvertToString and a store with badData,
// and the refused store leaves nothing under its account.
TEST_F(PassphraseStoreTest, NonUtf8DataIsRefusedBothWays) {
    keychain->addItem(service, account, "\xFF\xFE");
    try {
        KeychainWrapper::getPassword(account, service);
        FAIL();
    } catch (const KeychainWrapperError& error) {
        EXPECT_EQ(error.type(), KeychainErrorType::unableToConvertToString);
    }
    try {
        KeychainWrapper::storePassword("other", service, "bad\xC3");
        FAIL();
    } catch (const KeychainWrapperError& error) {
        EXPECT_EQ(error.type(), KeychainErrorType::badData);
    }
    EXPECT_EQ(stored("other"), "<none>");
}

// With no keychain installed, reads throw instead of answering that nothing is stored.
TEST_F(PassphraseStoreTest, NoKeychainIsAFailureNotAnEmptyStore) {
    setCurrentKeychain(nullptr);
    EXPECT_THROW(KeychainWrapper::getPassword(account, service), KeychainWrapperError);
    EXPECT_THROW(UtilsSecret::hasStoredPassphrase(account), KeychainWrapperError);
}

// setPassphrase wraps the keychain failure in its own case; its message names only the error's
// type, not the status text.
TEST_F(PassphraseStoreTest, SetPassphraseReportsTheKeychainFailureWithoutItsMessage) {
    keychain->injectStatus(KeychainOperation::addItem, errSecIO);
    try {
        UtilsSecret::setPassphrase(account, "secret");
        FAIL();
    } catch (const UtilsSecretError& error) {
        EXPECT_EQ(error.errorCase(), UtilsSecretError::Case::setPassphrase);
        EXPECT_EQ(error.message(),
                  "SetPassphrase command failed : The operation could not be completed. "
                  "(KeychainWrapperError.servicesError)");
    }
}

// While the account holds nothing, hasStoredPassphrase copies the legacy passphrase into it and
// keeps the legacy item; it copies again whenever the account is empty again, and never over the
// account's own passphrase.
TEST_F(PassphraseStoreTest, LegacyAccountIsCopiedWhileTheAccountHasNone) {
    keychain->addItem(service, UtilsSecret::legacyAccount, "legacy");
    EXPECT_TRUE(UtilsSecret::hasStoredPassphrase(account));
    EXPECT_EQ(stored(account), "legacy");
    EXPECT_EQ(stored(UtilsSecret::legacyAccount), "legacy");

    // Removed again: the next question copies it back.
    keychain->deleteItem(service, account);
    EXPECT_TRUE(UtilsSecret::hasStoredPassphrase(account));
    EXPECT_EQ(stored(account), "legacy");

    // The account's own passphrase wins and is not overwritten.
    KeychainWrapper::storePassword(account, service, "own");
    EXPECT_TRUE(UtilsSecret::hasStoredPassphrase(account));
    EXPECT_EQ(stored(account), "own");
}

// With neither account filled, both questions answer false and no item is created.
TEST_F(PassphraseStoreTest, NothingStoredAnywhere) {
    EXPECT_FALSE(UtilsSecret::hasStoredPassphrase(account));
    EXPECT_FALSE(UtilsSecret::hasStoredPassphrase(UtilsSecret::legacyAccount));
    EXPECT_EQ(keychain->itemCount(), 0u);
}

// A read failure throws from both has and get rather than counting as empty, so the legacy copy
// never overwrites "own"; an account that is simply missing gives "" from getStoredPassphrase.
TEST_F(PassphraseStoreTest, ReadFailureNeverLetsTheLegacyCopyOverwrite) {
    KeychainWrapper::storePassword(account, service, "own");
    keychain->addItem(service, UtilsSecret::legacyAccount, "legacy");
    keychain->injectStatus(KeychainOperation::copyItemData, errSecInteractionNotAllowed);
    EXPECT_THROW(UtilsSecret::hasStoredPassphrase(account), KeychainWrapperError);
    EXPECT_THROW(UtilsSecret::getStoredPassphrase(account), KeychainWrapperError);
    keychain->injectStatus(KeychainOperation::copyItemData, std::nullopt);
    EXPECT_EQ(stored(account), "own");
    EXPECT_EQ(UtilsSecret::getStoredPassphrase("nobody"), "");
}

// When writing the legacy copy fails, the failure comes back as a setPassphrase error.
TEST_F(PassphraseStoreTest, FailedLegacyCopyIsASetPassphraseFailure) {
    keychain->addItem(service, UtilsSecret::legacyAccount, "legacy");
    keychain->injectStatus(KeychainOperation::addItem, errSecIO);
    try {
        UtilsSecret::hasStoredPassphrase(account);
        FAIL();
    } catch (const UtilsSecretError& error) {
        EXPECT_EQ(error.errorCase(), UtilsSecretError::Case::setPassphrase);
    }
}

// A known secret waits in the legacy account and the copy of it fails; capture starts before the
// call so anything printed during the call is included.
TEST_F(PassphraseStoreTest, PassphraseNeverReachesAMessageOrOutput) {
    const std::string secret = "very-secret-value";
    keychain->addItem(service, UtilsSecret::legacyAccount, secret);
    keychain->injectStatus(KeychainOperation::addItem, errSecIO);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    std::string message;
    try {
        UtilsSecret::hasStoredPassphrase(account);
    } catch (const std::exception& error) {
        message = errorTextForm(error);
    }
    const std::string printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    // The message must not be empty, so a call that failed to throw cannot pass the checks below.
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find(secret), std::string::npos);
    EXPECT_EQ(printed.find(secret), std::string::npos);
}

}  // namespace
