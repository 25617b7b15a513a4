// An unfinished passphrase change, as a crash leaves it (its record in the
// keychain, some files re-keyed): finishing it completes the change when the
// keychain holds the new passphrase and undoes it otherwise, so that every
// file ends on the passphrase the keychain holds.
#include "plugins/sqlite/engine/secret/SecretChange.h"

#include "plugins/sqlite/engine/secret/KeychainWrapper.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "tests/plugins/sqlite/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

using Kind = SecretChangeIntent::Kind;

// The account under which the tests set the keychain's passphrase, save the record and check both
// after finishing.
const std::string account = "app_PelloraSQLitePlugin";
const std::string oldKey = "old key";
const std::string newKey = "new key";
const std::string globalKey = "global key";
// A key that is neither the record's from nor its to passphrase; keyOf tries it so a file left on
// it is still recognised.
const std::string unknownKey = "unknown key";

// One state a crash can leave, with what finishing must make of it.
struct UnfinishedCase {
    const char* name;
    Kind kind;
    std::string stored;                         // the keychain's passphrase ("" none)
    std::map<std::string, std::string> files;   // name: its key (absent: no such file)
    std::string failure;                        // "" when it finishes
    // The keychain's passphrase expected after finishing, "" when none must be stored.
    std::string storedAfter;
    std::string keyAfter;                       // of every file it could settle
};

// Lets gtest print a failing parameter as its case name alone, not as the fields that hold the
// passphrases.
void PrintTo(const UnfinishedCase& c, std::ostream* out) { *out << c.name; }

class SecretChangeTest : public engine_test::DeviceFixture, public ::testing::WithParamInterface<UnfinishedCase> {
protected:
    std::string keyOf(const std::string& name) const {
        for (const std::string& key : {oldKey, newKey, globalKey, unknownKey}) {
            if (UtilsSQLCipher::probeOpen((documents() / name).string(), key) == UtilsSQLCipher::ProbeOutcome::opened) {
                return key;
            }
        }
        return "<none>";
    }

    // Runs the finishing step on the Documents folder and returns the message of the error it
    // throws, or "" when it finishes.
    static std::string finishing() {
        try {
            SecretChange::finishUnfinished(account, "Documents", UtilsSecretError::Case::changeEncryptionSecret);
        } catch (const UtilsSecretError& error) {
            return error.message();
        }
        return "";
    }
};

TEST_P(SecretChangeTest, FinishingBringsEveryFileOntoTheKeychainsPassphrase) {
    const UnfinishedCase& c = GetParam();
    // A first secret starts from the global passphrase, a change from the old one; the record's
    // from must name the passphrase the untouched files still use.
    const std::string from = c.kind == Kind::firstSecret ? globalKey : oldKey;
    // The record always lists all three names, so a case that creates fewer files leaves a listed
    // file missing.
    std::vector<std::string> listed{"aSQLite.db", "bSQLite.db", "cSQLite.db"};
    for (const auto& [name, key] : c.files) engine_test::makeDatabaseFile(documents() / name, key);
    UtilsSecret::setPassphrase(account, c.stored);
    // Saves the record a crash would leave: the change started, the keychain and files in whatever
    // state the case set up.
    SecretChangeIntentStore::save(account, {c.kind, from, newKey, listed});

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(finishing(), c.failure);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // The unknown key is not checked, since finishing never learns it.
    for (const std::string& key : {oldKey, newKey, globalKey}) {
        EXPECT_EQ(printed.find(key), std::string::npos) << "a passphrase was printed";
    }

    EXPECT_EQ(UtilsSecret::getStoredPassphrase(account), c.storedAfter);
    // Files on the unknown key stay there; every other file must end on keyAfter, whichever key it
    // started on.
    for (const auto& [name, key] : c.files) EXPECT_EQ(keyOf(name), key == unknownKey ? key : c.keyAfter) << name;
    // The record is dropped only on success, so a failed finish can be retried.
    EXPECT_EQ(SecretChangeIntentStore::load(account).has_value(), !c.failure.empty())
        << "the record stays only while the change is unfinished";
}

// In the last case, a on the new key is still brought back to the old one although b blocks the
// finish, so keyAfter holds for a while b stays on its unknown key and the record stays.
const UnfinishedCase unfinishedCases[] = {
    {"AChangeNotYetStoredIsUndone", Kind::change, oldKey,
     {{"aSQLite.db", newKey}, {"bSQLite.db", oldKey}, {"cSQLite.db", oldKey}}, "", oldKey, oldKey},
    {"AChangeStoredIsCompleted", Kind::change, newKey,
     {{"aSQLite.db", newKey}, {"bSQLite.db", newKey}, {"cSQLite.db", oldKey}}, "", newKey, newKey},
    {"AChangeWhosePassphraseWentIsUndoneAndTheOldOneStoredAgain", Kind::change, "",
     {{"aSQLite.db", newKey}, {"bSQLite.db", oldKey}}, "", oldKey, oldKey},
    {"AFirstSecretNotYetStoredIsUndone", Kind::firstSecret, "",
     {{"aSQLite.db", newKey}, {"bSQLite.db", globalKey}, {"cSQLite.db", globalKey}}, "", "", globalKey},
    {"AFirstSecretStoredIsCompleted", Kind::firstSecret, newKey,
     {{"aSQLite.db", newKey}, {"bSQLite.db", globalKey}, {"cSQLite.db", globalKey}}, "", newKey, newKey},
    {"AListedFileThatIsGoneIsPassedOver", Kind::change, oldKey, {{"bSQLite.db", newKey}}, "", oldKey, oldKey},
    {"AListedFileOnNeitherPassphraseKeepsItUnfinished", Kind::change, oldKey,
     {{"aSQLite.db", newKey}, {"bSQLite.db", unknownKey}}, "State for: bSQLite.db not correct", oldKey, oldKey},
};

// Names each instantiated test after its case, so failures show which crash state broke.
INSTANTIATE_TEST_SUITE_P(Unfinished, SecretChangeTest, ::testing::ValuesIn(unfinishedCases),
                         [](const auto& info) { return std::string(info.param.name); });

using SecretChangeRecordTest = engine_test::DeviceFixture;

// A record whose kind is not one finishing knows is removed without an error, leaving the keychain
// with no item at all.
TEST_F(SecretChangeRecordTest, ARecordThatCannotBeDecodedIsDropped) {
    KeychainWrapper::storePassword(account, SecretChangeIntentStore::keychainService, "{\"kind\": \"other\"}");
    SecretChange::finishUnfinished(account, "Documents", UtilsSecretError::Case::setEncryptionSecret);
    EXPECT_FALSE(SecretChangeIntentStore::load(account).has_value());
    EXPECT_EQ(keychain->itemCount(), 0u);
}

TEST_F(SecretChangeRecordTest, TheRecordKeepsBothPassphrasesAndTheFilesExactly) {
    // The std::string length 8 keeps the embedded NUL byte, which a plain literal would end at, so
    // the round trip also covers it.
    const SecretChangeIntent intent{Kind::firstSecret, "it's \"quoted\"\n\xC3\xA9", std::string("nul\0byte", 8),
                                    {"aSQLite.db", "b c.db"}};
    SecretChangeIntentStore::save(account, intent);
    const auto loaded = SecretChangeIntentStore::load(account);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->kind, intent.kind);
    EXPECT_EQ(loaded->from, intent.from);
    EXPECT_EQ(loaded->to, intent.to);
    EXPECT_EQ(loaded->files, intent.files);
    // Bytes that the passphrase store refuses make saving the record throw the same
    // KeychainWrapperError.
    EXPECT_THROW(SecretChangeIntentStore::save(account, {Kind::change, "\xFF", "x", {}}), KeychainWrapperError)
        << "what the passphrase store refuses, the record refuses too";
    EXPECT_THROW(SecretChangeIntentStore::save(account, {Kind::change, "x", "y", {"ok.db", "\xC0\xAF.db"}}),
                 KeychainWrapperError)
        << "and so a file name that is no text";
}

}  // namespace
