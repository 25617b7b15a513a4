// Both keychains answer with the same statuses; the file keychain keeps its
// items encrypted, owner-only and intact across restarts and failures.
#include "platform/foundation/FaultInjectingFileSystem.h"
#include "platform/security/FileKeychain.h"
#include "platform/security/InMemoryKeychain.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

// Makes a new empty folder for each call. The process id keeps parallel test runs apart, and the
// static counter keeps tests in one process apart: pid 812 gives keychain-test-812-0, then
// keychain-test-812-1. remove_all first clears anything left behind by an earlier run that had the
// same pid.
fs::path freshRoot() {
    static std::atomic<int> counter{0};
    auto root = fs::temp_directory_path() /
                ("keychain-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(root);
    fs::create_directories(root);
    return root;
}

// Reads the whole file in binary mode, so encrypted bytes and zero bytes come back unchanged. A
// missing file reads as an empty string, because the stream yields nothing.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Keeps only the read/write/execute bits for owner, group and others (mask 0777), so 0600 means
// owner read and write and nothing else. A failed stat records a test failure and leaves info
// zeroed, which gives 0.
unsigned permissionBits(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
}

// One keychain implementation under test. name becomes the parameterized test's suffix, and make
// builds the keychain inside the test's fresh folder.
struct KeychainKind {
    const char* name;
    std::function<std::shared_ptr<Keychain>(const fs::path& root)> make;
};

// Every contract test runs once per KeychainKind, so both implementations must answer the same
// calls with the same statuses.
class KeychainContract : public ::testing::TestWithParam<KeychainKind> {
protected:
    // Each test gets its own folder, so the file keychain starts with no items. The memory kind
    // ignores root.
    void SetUp() override {
        root = freshRoot();
        keychain = GetParam().make(root);
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    std::shared_ptr<Keychain> keychain;
};

// Walks one item through absent, added, duplicated, updated and deleted, and checks the status of
// each call.
TEST_P(KeychainContract, ItemLifecycleStatuses) {
    std::string data;
    // Before any add, copy, update and delete all answer errSecItemNotFound, not success and not
    // some other error.
    EXPECT_EQ(keychain->copyItemData("svc", "acct", data), errSecItemNotFound);
    EXPECT_EQ(keychain->updateItem("svc", "acct", "x"), errSecItemNotFound);
    EXPECT_EQ(keychain->deleteItem("svc", "acct"), errSecItemNotFound);

    EXPECT_EQ(keychain->addItem("svc", "acct", "first"), errSecSuccess);
    // A second add for the same service and account is refused and leaves the first value in
    // place, as the next copy shows.
    EXPECT_EQ(keychain->addItem("svc", "acct", "again"), errSecDuplicateItem);
    EXPECT_EQ(keychain->copyItemData("svc", "acct", data), errSecSuccess);
    EXPECT_EQ(data, "first");

    // The explicit length 7 keeps the embedded zero byte; a plain literal would stop at "bin".
    // Item data must round-trip as raw bytes.
    EXPECT_EQ(keychain->updateItem("svc", "acct", std::string("bin\0ary", 7)), errSecSuccess);
    EXPECT_EQ(keychain->copyItemData("svc", "acct", data), errSecSuccess);
    EXPECT_EQ(data, std::string("bin\0ary", 7));

    // Items are keyed by both service and account.
    EXPECT_EQ(keychain->addItem("other", "acct", "o"), errSecSuccess);
    EXPECT_EQ(keychain->addItem("svc", "b", "b"), errSecSuccess);
    std::vector<std::string> accounts;
    // Lists the accounts of "svc" only, so other/acct is left out. The expected order is
    // alphabetical; a later test adds "kept" before "durable" and still expects durable first.
    EXPECT_EQ(keychain->copyAccounts("svc", accounts), errSecSuccess);
    EXPECT_EQ(accounts, (std::vector<std::string>{"acct", "b"}));

    EXPECT_EQ(keychain->deleteItem("svc", "acct"), errSecSuccess);
    EXPECT_EQ(keychain->copyItemData("svc", "acct", data), errSecItemNotFound);
    // Deleting svc/acct leaves other/acct in place, which shows that delete matches on both
    // service and account.
    EXPECT_EQ(keychain->copyItemData("other", "acct", data), errSecSuccess);
}

// The items the secure store writes, beside one written by the shortcuts.
TEST_P(KeychainContract, AttributesLocateItems) {
    // An item with service, account, generic field and accessibility set. synchronizable and
    // accessGroup keep their defaults.
    const KeychainItemAttributes own{.service = "plr_sec",
                                     .account = "k",
                                     .generic = "k",
                                     .accessible = KeychainAccessibility::afterFirstUnlock};
    // synced differs from own only in the synchronizable flag. That flag is part of an item's
    // identity, so both adds succeed.
    KeychainItemAttributes synced = own;
    synced.synchronizable = true;
    ASSERT_EQ(keychain->add(own, "local"), errSecSuccess);
    ASSERT_EQ(keychain->add(synced, "synced"), errSecSuccess);
    // addItem sets only service and account. The "accessibility" case below shows this item counts
    // as whenUnlocked, while own and its copies are afterFirstUnlock.
    ASSERT_EQ(keychain->addItem("plr_sec", "plain", "p"), errSecSuccess);

    // One of a kind by service, account, access group and synchronizable flag.
    KeychainItemAttributes sameIdentity = own;
    // A different generic value and accessibility do not make a new identity, so this add collides
    // with own.
    sameIdentity.generic = "other";
    sameIdentity.accessible = KeychainAccessibility::whenUnlocked;
    EXPECT_EQ(keychain->add(sameIdentity, "x"), errSecDuplicateItem);
    // A different access group is a different identity, so this becomes a fourth item, "grouped".
    KeychainItemAttributes otherGroup = own;
    otherGroup.accessGroup = "group";
    EXPECT_EQ(keychain->add(otherGroup, "grouped"), errSecSuccess);

    // Each case is a query plus the data of every item it must match, in the order copyMatching
    // returns them.
    struct Case {
        const char* name;
        KeychainQuery query;
        std::vector<std::string> data;  // of every match, in order
    };
    // Unset query fields match any value. The "every service" case shows that items come back in
    // the order they were added: local, synced, grouped, p.
    const std::vector<Case> cases = {
        {"unnamed attributes match any", {.service = "plr_sec", .account = "k"}, {"local", "synced", "grouped"}},
        {"not synchronizable", {.service = "plr_sec", .account = "k", .synchronizable = false}, {"local", "grouped"}},
        {"synchronizable", {.service = "plr_sec", .account = "k", .synchronizable = true}, {"synced"}},
        {"generic named", {.service = "plr_sec", .account = "k", .generic = "k"}, {"local", "synced", "grouped"}},
        {"generic absent on the item", {.service = "plr_sec", .account = "plain", .generic = "plain"}, {}},
        {"accessibility", {.service = "plr_sec", .accessible = KeychainAccessibility::whenUnlocked}, {"p"}},
        {"access group", {.service = "plr_sec", .accessGroup = "group"}, {"grouped"}},
        {"every service", {}, {"local", "synced", "grouped", "p"}},
        {"other service", {.service = "else"}, {}},
    };
    // Each query runs twice. With limit all it must return exactly c.data. With limit one it must
    // give the same status and at most one item. An empty expectation means errSecItemNotFound,
    // not success with no items.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<KeychainItem> found;
        const OSStatus status = keychain->copyMatching(c.query, KeychainMatchLimit::all, found);
        EXPECT_EQ(status, c.data.empty() ? errSecItemNotFound : errSecSuccess);
        std::vector<std::string> data;
        for (const auto& item : found) data.push_back(item.data);
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(keychain->copyMatching(c.query, KeychainMatchLimit::one, found), status);
        // found still holds the results of the all-limit call here, so this size check also
        // requires copyMatching to replace the vector's contents rather than append to them.
        EXPECT_EQ(found.size(), c.data.empty() ? 0u : 1u);
    }

    std::vector<KeychainItem> found;
    ASSERT_EQ(keychain->copyMatching({.service = "plr_sec", .synchronizable = true}, KeychainMatchLimit::one, found),
              errSecSuccess);
    // The returned attributes equal the stored ones in full, including fields the query did not
    // name.
    EXPECT_EQ(found.front().attributes, synced);

    // Update and delete apply to every match.
    EXPECT_EQ(keychain->update({.service = "plr_sec", .account = "k", .synchronizable = false}, "new"), errSecSuccess);
    // The update above hit both non-synchronizable "k" items (local and grouped). The plain item
    // under another account still holds "p".
    std::string data;
    EXPECT_EQ(keychain->copyItemData("plr_sec", "plain", data), errSecSuccess);
    EXPECT_EQ(data, "p");
    // Removes local and grouped. Only the synchronizable item is left, as the next check confirms.
    EXPECT_EQ(keychain->deleteMatching({.service = "plr_sec", .account = "k", .synchronizable = false}), errSecSuccess);
    ASSERT_EQ(keychain->copyMatching({.service = "plr_sec", .account = "k"}, KeychainMatchLimit::all, found),
              errSecSuccess);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().data, "synced");
    // A service-wide delete removes synced and the plain item. Repeating it finds nothing and
    // answers errSecItemNotFound.
    EXPECT_EQ(keychain->deleteMatching({.service = "plr_sec"}), errSecSuccess);
    EXPECT_EQ(keychain->deleteMatching({.service = "plr_sec"}), errSecItemNotFound);
    std::vector<KeychainItemAttributes> items;
    // No items of any service are left, because this test added none outside "plr_sec".
    EXPECT_EQ(keychain->listItems(items), errSecSuccess);
    EXPECT_TRUE(items.empty());
}

// Scripted failures per operation class: a lasting one, a one-shot one, and a one-shot one delayed
// to the second call. Each is checked to leave the stored item intact.
TEST_P(KeychainContract, InjectedStatusesFailWithoutTouchingItems) {
    ASSERT_EQ(keychain->addItem("svc", "acct", "v"), errSecSuccess);
    // Each call is paired with the class whose injection must fail it. copyItemData and
    // copyAccounts both fall under copy, and deleteItem falls under remove.
    const std::vector<std::pair<KeychainOperation, std::function<OSStatus()>>> operations = {
        {KeychainOperation::copy, [&] { std::string d; return keychain->copyItemData("svc", "acct", d); }},
        {KeychainOperation::copy, [&] { std::vector<std::string> a; return keychain->copyAccounts("svc", a); }},
        {KeychainOperation::add, [&] { return keychain->addItem("svc", "new", "v"); }},
        {KeychainOperation::update, [&] { return keychain->updateItem("svc", "acct", "changed"); }},
        {KeychainOperation::remove, [&] { return keychain->deleteItem("svc", "acct"); }},
    };
    for (const auto& [operation, call] : operations) {
        // A lasting injection fails every call of its class until it is cleared with nullopt.
        keychain->injectStatus(operation, errSecInteractionNotAllowed);
        EXPECT_EQ(call(), errSecInteractionNotAllowed);
        EXPECT_EQ(call(), errSecInteractionNotAllowed);
        keychain->injectStatus(operation, std::nullopt);

        // Put back what a call that went through changed.
        auto restore = [&] {
            keychain->deleteItem("svc", "new");
            keychain->addItem("svc", "acct", "v");
            keychain->updateItem("svc", "acct", "v");
        };
        // A one-shot injection fails only the next call of its class; the call after that goes
        // through.
        keychain->injectStatusOnce(operation, errSecIO);
        EXPECT_EQ(call(), errSecIO);
        EXPECT_NE(call(), errSecIO);
        restore();

        // The injected status comes before the items are looked at, so a
        // repeated call that would find nothing to do answers it all the same.
        keychain->injectStatusOnce(operation, errSecIO, 2);
        EXPECT_NE(call(), errSecIO) << "the first call goes through";
        EXPECT_EQ(call(), errSecIO);
        EXPECT_NE(call(), errSecIO);
        restore();
    }
    std::vector<KeychainItemAttributes> items;
    // A copy injection does not fail listItems. It still succeeds and reports one item, which
    // shows the failures above left exactly the original item.
    keychain->injectStatus(KeychainOperation::copy, errSecIO);
    EXPECT_EQ(keychain->listItems(items), errSecSuccess);
    EXPECT_EQ(items.size(), 1u);
    keychain->injectStatus(KeychainOperation::copy, std::nullopt);
    // The item still holds "v" once every call that went through has been undone by restore.
    std::string data;
    EXPECT_EQ(keychain->copyItemData("svc", "acct", data), errSecSuccess);
    EXPECT_EQ(data, "v");
}

// Runs the contract suite once per kind; the test names end in memory and file.
INSTANTIATE_TEST_SUITE_P(
    Keychains, KeychainContract,
    ::testing::Values(KeychainKind{"memory", [](const fs::path&) { return std::make_shared<InMemoryKeychain>(); }},
                      KeychainKind{"file", [](const fs::path& root) { return std::make_shared<FileKeychain>(root); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Fixture for behaviour only FileKeychain has. Each test gets a fresh root, which is removed
// afterwards.
class FileKeychainTest : public ::testing::Test {
protected:
    void SetUp() override { root = freshRoot(); }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

// The first keychain object is destroyed before reopening, so the item must be read back from
// disk, not from memory.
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

    // None of the secret, the service or the account appears as plain bytes in the items file, so
    // names are encrypted as well as data.
    const std::string onDisk = readAll(reopened.itemsFile());
    EXPECT_FALSE(onDisk.empty());
    for (const std::string& clear : {secret, std::string("unlockSecret"), std::string("app_account")}) {
        EXPECT_EQ(onDisk.find(clear), std::string::npos) << clear;
    }
    // The items file and device key must be owner read/write only, and the keychain folder
    // owner-only (0700).
    EXPECT_EQ(permissionBits(reopened.itemsFile()), 0600u);
    EXPECT_EQ(permissionBits(reopened.deviceKeyFile()), 0600u);
    EXPECT_EQ(permissionBits(FileKeychain::keychainFolder(root)), 0700u);
    // The device key file must be exactly 32 bytes long.
    EXPECT_EQ(fs::file_size(reopened.deviceKeyFile()), 32u);
    // Only the two files: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(FileKeychain::keychainFolder(root)), fs::directory_iterator()), 2);
}

// Until an item is written, damaged files stay as they are; the write keeps
// them aside and starts afresh.
TEST_F(FileKeychainTest, ADamagedStoreFailsUntilAWriteKeepsItAside) {
    {
        // Writes one valid store. Each case below damages it and is repaired back to these bytes
        // before the next case.
        FileKeychain keychain(root);
        ASSERT_EQ(keychain.addItem("svc", "acct", "value"), errSecSuccess);
    }
    const fs::path items = FileKeychain(root).itemsFile();
    const fs::path key = FileKeychain(root).deviceKeyFile();
    // Where a write moves damaged files: the same name with ".damaged" appended.
    const fs::path keptItems = items.string() + ".damaged";
    const fs::path keptKey = key.string() + ".damaged";

    const std::string original = readAll(items);
    const std::string originalKey = readAll(key);
    auto overwrite = [](const fs::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    // A way to damage the store, the expected start of the damage description, and the files the
    // next write must move aside.
    struct Damage {
        const char* name;
        std::function<void()> apply;
        std::string fault;          // the line's text after the file's name, up to the ";"
        std::vector<fs::path> kept;  // what the write moves aside
    };
    const std::vector<Damage> damages = {
        {"flipped byte",
         [&] {
             std::string bytes = original;
             // Flips the lowest bit of the middle byte. The file keeps its size but must no longer
             // decrypt.
             bytes[bytes.size() / 2] ^= 0x01;
             overwrite(items, bytes);
         },
         items.string() + " cannot be decrypted with the device key (damaged)", {keptItems}},
        {"first bytes overwritten", [&] { overwrite(items, "XXXX" + original.substr(4)); },
         items.string() + " cannot be decrypted with the device key (damaged)", {keptItems}},
        {"key missing", [&] { fs::remove(key); }, items.string() + " cannot be decrypted: its device key is missing",
         {keptItems}},
        {"key of the wrong size", [&] { overwrite(key, "short"); }, key.string() + " is no device key (wrong size)",
         {keptItems, keptKey}},
        {"other key", [&] { overwrite(key, std::string(32, 'k')); },
         items.string() + " cannot be decrypted with the device key (damaged)", {keptItems}},
    };
    // For each case, opens the damaged store and checks three things: the damage is reported,
    // reads and deletes are refused, and no file changes. It then adds an item and checks that the
    // damaged files were moved aside and a fresh store started.
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        damage.apply();
        const std::string damagedItems = readAll(items);
        {
            FileKeychain keychain(root);
            const auto description = keychain.damage();
            ASSERT_TRUE(description);
            // Only the text before the first ';' is compared, so the description may say more
            // after it. It must never contain the stored value "value".
            EXPECT_EQ(description->substr(0, description->find(';')), damage.fault);
            EXPECT_EQ(description->find("value"), std::string::npos);
            std::string data;
            // Reads and deletes fail while the store is damaged. The items file stays
            // byte-for-byte unchanged and is not moved yet.
            EXPECT_NE(keychain.copyItemData("svc", "acct", data), errSecSuccess);
            EXPECT_NE(keychain.deleteItem("svc", "acct"), errSecSuccess);
            EXPECT_EQ(readAll(items), damagedItems);
            EXPECT_FALSE(fs::exists(keptItems));

            // The first write after damage succeeds by starting over. The damaged items file is
            // kept aside unchanged. The key is kept aside only in the wrong-size case, where the
            // key itself was the fault.
            ASSERT_EQ(keychain.addItem("svc", "new", "v"), errSecSuccess);
            EXPECT_EQ(readAll(keptItems), damagedItems);
            // Each ".damaged" file must exist exactly when the case lists it.
            for (const auto& file : {keptItems, keptKey})
                EXPECT_EQ(fs::exists(file), std::ranges::count(damage.kept, file) == 1) << file;
        }
        // After reopening, no damage is reported. Only the item added after the damage exists; the
        // old svc/acct is gone.
        FileKeychain reopened(root);
        EXPECT_FALSE(reopened.damage());
        std::string data;
        EXPECT_EQ(reopened.copyItemData("svc", "new", data), errSecSuccess);
        EXPECT_EQ(data, "v");
        EXPECT_EQ(reopened.copyItemData("svc", "acct", data), errSecItemNotFound);
        // Repair for the next case.
        for (const auto& file : {keptItems, keptKey}) fs::remove(file);
        // Restores the original bytes and sets the key back to owner read/write only, so the next
        // case starts from the original state.
        overwrite(items, original);
        overwrite(key, originalKey);
        fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    }
    // After all cases and repairs, the original item reads back, so every repair left a valid
    // store.
    std::string data;
    EXPECT_EQ(FileKeychain(root).copyItemData("svc", "acct", data), errSecSuccess);
    EXPECT_EQ(data, "value");
}

TEST_F(FileKeychainTest, AttributesSurviveARestart) {
    // account and generic each hold an embedded zero byte (length 3). The comparison below
    // requires all three bytes to survive the restart.
    const KeychainItemAttributes attributes{.service = "plr_sec",
                                            .account = std::string("k\0y", 3),
                                            .generic = std::string("k\0y", 3),
                                            .synchronizable = true,
                                            .accessible = KeychainAccessibility::afterFirstUnlockThisDeviceOnly,
                                            .accessGroup = "team.group"};
    {
        FileKeychain keychain(root);
        ASSERT_EQ(keychain.add(attributes, "value"), errSecSuccess);
        ASSERT_EQ(keychain.addItem("unlockSecret", "account", "passphrase"), errSecSuccess);
    }
    FileKeychain reopened(root);
    std::vector<KeychainItem> found;
    // An empty query matches every item; they come back in the order they were added.
    ASSERT_EQ(reopened.copyMatching({}, KeychainMatchLimit::all, found), errSecSuccess);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].attributes, attributes);
    EXPECT_EQ(found[0].data, "value");
    // An item added with addItem reads back with only service and account set and every other
    // attribute at its default.
    EXPECT_EQ(found[1].attributes, (KeychainItemAttributes{.service = "unlockSecret", .account = "account"}));
    EXPECT_EQ(found[1].data, "passphrase");
}

// A keychain file written before attributes were kept (its device key beside it).
TEST_F(FileKeychainTest, AFileOfTheFirstLayoutStaysReadable) {
    // Copies a prepared store in the first layout, items file and device key, into the folder
    // FileKeychain reads. The source folder is named by KEYCHAIN_TEST_DATA.
    const fs::path source = fs::path(KEYCHAIN_TEST_DATA) / "keychain-v1";
    const fs::path folder = FileKeychain::keychainFolder(root);
    fs::create_directories(folder);
    fs::copy(source, folder);

    FileKeychain keychain(root);
    std::string data;
    // On the old layout, both the plain call and an attribute query work. Its items read back as
    // having only service and account set.
    ASSERT_EQ(keychain.copyItemData("unlockSecret", "app_PelloraSQLitePlugin", data), errSecSuccess);
    EXPECT_EQ(data, "database passphrase");
    std::vector<KeychainItem> found;
    ASSERT_EQ(keychain.copyMatching({.service = "app.pellora.shell", .synchronizable = false},
                                    KeychainMatchLimit::all, found),
              errSecSuccess);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].attributes, (KeychainItemAttributes{.service = "app.pellora.shell", .account = "legacyKey"}));
    EXPECT_EQ(found[0].data, "legacy value");

    // The next write keeps the old items, in the newest layout.
    ASSERT_EQ(keychain.add({.service = "plr_sec", .account = "k", .generic = "k"}, "v"), errSecSuccess);
    EXPECT_EQ(readAll(keychain.itemsFile()).substr(0, 4), "PKC2");
    FileKeychain reopened(root);
    ASSERT_EQ(reopened.copyMatching({}, KeychainMatchLimit::all, found), errSecSuccess);
    EXPECT_EQ(found.size(), 3u);
    ASSERT_EQ(reopened.copyItemData("unlockSecret", "app_PelloraSQLitePlugin", data), errSecSuccess);
    EXPECT_EQ(data, "database passphrase");
}

TEST_F(FileKeychainTest, FailedWritesAndCrashesKeepTheLastStoredItems) {
    // One fault-injecting file system is shared by both keychain objects, so the simulated crash
    // applies to what the first object wrote.
    auto files = std::make_shared<FaultInjectingFileSystem>();
    {
        FileKeychain keychain(root, files);
        ASSERT_EQ(keychain.addItem("svc", "kept", "1"), errSecSuccess);
        // A failure at write, sync or rename of the items file makes the add answer errSecIO. The
        // failed item cannot be read back even from the same object, so memory is left unchanged
        // too.
        for (auto operation : {FileOperation::write, FileOperation::sync, FileOperation::rename}) {
            SCOPED_TRACE(std::string(fileOperationName(operation)));
            // Only paths containing "items" fail, so the device key file is not affected.
            files->inject(FileFault(operation, ENOSPC).onPathsContaining("items"));
            EXPECT_EQ(keychain.addItem("svc", "lost", "2"), errSecIO);
            std::string data;
            EXPECT_EQ(keychain.copyItemData("svc", "lost", data), errSecItemNotFound);
            files->clearFaults();
        }
        ASSERT_EQ(keychain.addItem("svc", "durable", "3"), errSecSuccess);
    }
    // Reopening after the simulated crash must find both successful adds and neither failed one.
    // The folder must hold only two files, so the failed writes left no temporary file behind.
    files->simulateCrash();
    FileKeychain reopened(root, files);
    std::vector<std::string> accounts;
    ASSERT_EQ(reopened.copyAccounts("svc", accounts), errSecSuccess);
    EXPECT_EQ(accounts, (std::vector<std::string>{"durable", "kept"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(FileKeychain::keychainFolder(root)), fs::directory_iterator()), 2);
}

// The device key lives under root/system/keychain, and writing an item creates nothing under
// root/home.
TEST_F(FileKeychainTest, DeviceKeyIsKeptOutsideTheAppFolders) {
    FileKeychain keychain(root);
    ASSERT_EQ(keychain.addItem("svc", "acct", "v"), errSecSuccess);
    EXPECT_EQ(keychain.deviceKeyFile().parent_path(), root / "system" / "keychain");
    EXPECT_FALSE(fs::exists(root / "home"));
}

// Known statuses map to a message. An unknown code such as -4242 gives nullopt, not a generic
// text.
TEST(KeychainStatusMessage, KnownStatusesHaveMessages) {
    EXPECT_TRUE(keychainStatusMessage(errSecItemNotFound).has_value());
    EXPECT_TRUE(keychainStatusMessage(errSecDuplicateItem).has_value());
    EXPECT_FALSE(keychainStatusMessage(-4242).has_value());
}

// The process-wide current keychain starts null, returns whatever shared pointer was set, and can
// be reset. The final reset leaves it null for later tests.
TEST(CurrentKeychain, IsReplaceable) {
    EXPECT_EQ(currentKeychain(), nullptr);
    auto keychain = std::make_shared<InMemoryKeychain>();
    setCurrentKeychain(keychain);
    EXPECT_EQ(currentKeychain(), keychain);
    setCurrentKeychain(nullptr);
    EXPECT_EQ(currentKeychain(), nullptr);
}

}  // namespace
