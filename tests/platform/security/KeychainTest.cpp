// Both keychains answer with the same statuses; the file keychain keeps its
// items encrypted, owner-only and intact across restarts and failures.
#include "platform/security/FileKeychain.h"
#include "platform/security/InMemoryKeychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

fs::path freshRoot() {
    static std::atomic<int> counter{0};
    auto root = fs::temp_directory_path() /
                ("keychain-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(root);
    fs::create_directories(root);
    return root;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

unsigned permissionBits(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
}

struct KeychainKind {
    const char* name;
    std::function<std::shared_ptr<Keychain>(const fs::path& root)> make;
};

class KeychainContract : public ::testing::TestWithParam<KeychainKind> {
protected:
    void SetUp() override {
        root = freshRoot();
        keychain = GetParam().make(root);
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    std::shared_ptr<Keychain> keychain;
};

TEST_P(KeychainContract, ItemLifecycleStatuses) {
    std::string data;
    EXPECT_EQ(keychain->copyItemData("svc", "acct", data), errSecItemNotFound);
    EXPECT_EQ(keychain->updateItem("svc", "acct", "x"), errSecItemNotFound);
    EXPECT_EQ(keychain->deleteItem("svc", "acct"), errSecItemNotFound);

    EXPECT_EQ(keychain->addItem("svc", "acct", "first"), errSecSuccess);
    EXPECT_EQ(keychain->addItem("svc", "acct", "again"), errSecDuplicateItem);
    EXPECT_EQ(keychain->copyItemData("svc", "acct", data), errSecSuccess);
    EXPECT_EQ(data, "first");

    EXPECT_EQ(keychain->updateItem("svc", "acct", std::string("bin\0ary", 7)), errSecSuccess);
    EXPECT_EQ(keychain->copyItemData("svc", "acct", data), errSecSuccess);
    EXPECT_EQ(data, std::string("bin\0ary", 7));

    // Items are keyed by both service and account.
    EXPECT_EQ(keychain->addItem("other", "acct", "o"), errSecSuccess);
    EXPECT_EQ(keychain->addItem("svc", "b", "b"), errSecSuccess);
    std::vector<std::string> accounts;
    EXPECT_EQ(keychain->copyAccounts("svc", accounts), errSecSuccess);
    EXPECT_EQ(accounts, (std::vector<std::string>{"acct", "b"}));

    EXPECT_EQ(keychain->deleteItem("svc", "acct"), errSecSuccess);
    EXPECT_EQ(keychain->copyItemData("svc", "acct", data), errSecItemNotFound);
    EXPECT_EQ(keychain->copyItemData("other", "acct", data), errSecSuccess);
}

INSTANTIATE_TEST_SUITE_P(
    Keychains, KeychainContract,
    ::testing::Values(KeychainKind{"memory", [](const fs::path&) { return std::make_shared<InMemoryKeychain>(); }},
                      KeychainKind{"file", [](const fs::path& root) { return std::make_shared<FileKeychain>(root); }}),
    [](const auto& info) { return std::string(info.param.name); });

class FileKeychainTest : public ::testing::Test {
protected:
    void SetUp() override { root = freshRoot(); }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST_F(FileKeychainTest, ItemsSurviveARestartEncryptedAndOwnerOnly) {
    const std::string secret = "it's a \"secret\" passphrase";
    {
        FileKeychain keychain(root);
        ASSERT_EQ(keychain.addItem("unlockSecret", "app_account", secret), errSecSuccess);
    }
    FileKeychain reopened(root);
    std::string data;
    ASSERT_EQ(reopened.copyItemData("unlockSecret", "app_account", data), errSecSuccess);
    EXPECT_EQ(data, secret);

    const std::string onDisk = readAll(reopened.itemsFile());
    EXPECT_FALSE(onDisk.empty());
    for (const std::string& clear : {secret, std::string("unlockSecret"), std::string("app_account")}) {
        EXPECT_EQ(onDisk.find(clear), std::string::npos) << clear;
    }
    EXPECT_EQ(permissionBits(reopened.itemsFile()), 0600u);
    EXPECT_EQ(permissionBits(reopened.deviceKeyFile()), 0600u);
    EXPECT_EQ(permissionBits(FileKeychain::keychainFolder(root)), 0700u);
    EXPECT_EQ(fs::file_size(reopened.deviceKeyFile()), 32u);
    // Only the two files: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(FileKeychain::keychainFolder(root)), fs::directory_iterator()), 2);
}

TEST_F(FileKeychainTest, TamperedOrKeylessStoreFailsAndIsNeverOverwritten) {
    {
        FileKeychain keychain(root);
        ASSERT_EQ(keychain.addItem("svc", "acct", "value"), errSecSuccess);
    }
    const fs::path items = FileKeychain(root).itemsFile();
    const fs::path key = FileKeychain(root).deviceKeyFile();

    struct Damage {
        const char* name;
        std::function<void()> apply;
    };
    std::string original = readAll(items);
    const std::string originalKey = readAll(key);
    const std::vector<Damage> damages = {
        {"flipped byte", [&] {
             std::string bytes = original;
             bytes[bytes.size() / 2] ^= 0x01;
             std::ofstream(items, std::ios::binary | std::ios::trunc) << bytes;
         }},
        {"truncated", [&] { std::ofstream(items, std::ios::binary | std::ios::trunc) << original.substr(0, 10); }},
        {"key missing", [&] { fs::remove(key); }},
        {"other key", [&] { std::ofstream(key, std::ios::binary | std::ios::trunc) << std::string(32, 'k'); }},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        damage.apply();
        const std::string damagedItems = readAll(items);
        FileKeychain keychain(root);
        std::string data;
        EXPECT_NE(keychain.copyItemData("svc", "acct", data), errSecSuccess);
        EXPECT_NE(keychain.addItem("svc", "new", "v"), errSecSuccess);
        EXPECT_NE(keychain.deleteItem("svc", "acct"), errSecSuccess);
        EXPECT_EQ(readAll(items), damagedItems);
        // Repair for the next case.
        std::ofstream(items, std::ios::binary | std::ios::trunc) << original;
        std::ofstream(key, std::ios::binary | std::ios::trunc) << originalKey;
        fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    }
    std::string data;
    EXPECT_EQ(FileKeychain(root).copyItemData("svc", "acct", data), errSecSuccess);
    EXPECT_EQ(data, "value");
}

TEST_F(FileKeychainTest, DeviceKeyIsKeptOutsideTheAppFolders) {
    FileKeychain keychain(root);
    ASSERT_EQ(keychain.addItem("svc", "acct", "v"), errSecSuccess);
    EXPECT_EQ(keychain.deviceKeyFile().parent_path(), root / "system" / "keychain");
    EXPECT_FALSE(fs::exists(root / "home"));
}

TEST(InMemoryKeychainTest, InjectedStatusFailsWithoutTouchingItems) {
    InMemoryKeychain keychain;
    ASSERT_EQ(keychain.addItem("svc", "acct", "v"), errSecSuccess);
    const std::vector<std::pair<KeychainOperation, std::function<OSStatus()>>> operations = {
        {KeychainOperation::copyItemData, [&] { std::string d; return keychain.copyItemData("svc", "acct", d); }},
        {KeychainOperation::addItem, [&] { return keychain.addItem("svc", "new", "v"); }},
        {KeychainOperation::updateItem, [&] { return keychain.updateItem("svc", "acct", "changed"); }},
        {KeychainOperation::deleteItem, [&] { return keychain.deleteItem("svc", "acct"); }},
        {KeychainOperation::copyAccounts, [&] { std::vector<std::string> a; return keychain.copyAccounts("svc", a); }},
    };
    for (const auto& [operation, call] : operations) {
        keychain.injectStatus(operation, errSecInteractionNotAllowed);
        EXPECT_EQ(call(), errSecInteractionNotAllowed);
        keychain.injectStatus(operation, std::nullopt);
    }
    std::string data;
    EXPECT_EQ(keychain.copyItemData("svc", "acct", data), errSecSuccess);
    EXPECT_EQ(data, "v");
    EXPECT_EQ(keychain.itemCount(), 1u);
}

TEST(KeychainStatusMessage, KnownStatusesHaveMessages) {
    EXPECT_TRUE(keychainStatusMessage(errSecItemNotFound).has_value());
    EXPECT_TRUE(keychainStatusMessage(errSecDuplicateItem).has_value());
    EXPECT_FALSE(keychainStatusMessage(-4242).has_value());
}

TEST(CurrentKeychain, IsReplaceable) {
    EXPECT_EQ(currentKeychain(), nullptr);
    auto keychain = std::make_shared<InMemoryKeychain>();
    setCurrentKeychain(keychain);
    EXPECT_EQ(currentKeychain(), keychain);
    setCurrentKeychain(nullptr);
    EXPECT_EQ(currentKeychain(), nullptr);
}

}  // namespace
