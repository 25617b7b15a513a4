// One program per device root: a second one is turned away before it reads
// or writes anything there, and the root is free again however the first ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ProgramHarness.h"
#include "tests/support/FileTree.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Each test starts its programs on the `device` folder below the test's root.
class DeviceRootLockE2E : public DeviceRootTest {
protected:
    DeviceRootLockE2E() : DeviceRootTest("pellora-root-lock-") {}

    fs::path device() const { return root_ / "device"; }
    ProgramHarness& start() {
        return startOnRoot();
    }
    // Stores `key` in both stores that share the device's files.
    static void setInBothStores(ProgramHarness& program, const std::string& key) {
        // Both calls must succeed, so a key written here is in both stores.
        EXPECT_TRUE(program.call("SecureStoragePlugin.set", {{"key", key}, {"value", "1"}}).contains("result"));
        EXPECT_TRUE(program.call("Preferences.set", {{"key", key}, {"value", "1"}}).contains("result"));
    }
    // Returns a pair: the secure storage keys, then the preferences keys.
    static json keysOfBothStores(ProgramHarness& program) {
        return json::array({program.call("SecureStoragePlugin.keys")["result"]["value"],
                            program.call("Preferences.keys")["result"]["keys"]});
    }
    // Reads the first whitespace-separated token of the lock file; the refusal message is expected
    // to quote it as the holder's pid.
    std::string holderPid() const {
        std::ifstream in(device() / "system/program.lock");
        std::string pid;
        in >> pid;
        return pid;
    }
};

TEST_F(DeviceRootLockE2E, ASecondProgramOnTheRootIsTurnedAwayAndTheFirstKeepsItsData) {
    auto& first = start();
    setInBothStores(first, "a");

    // The second program's input tries to write key "b" to both stores.
    const std::string secondInput =
        R"({"jsonrpc":"2.0","id":1,"method":"SecureStoragePlugin.set","params":{"key":"b","value":"1"}})" "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"Preferences.set","params":{"key":"b","value":"1"}})" "\n";
    auto second = runProgram({"--root", device().string()}, secondInput);
    // The refused run exits 1 with only the message on standard error and no answers.
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.standardError, "pellora-app: the device root " + device().string() +
                                        " is in use by another program (pid " + holderPid() + ")\n");
    EXPECT_EQ(second.standardOutput, "");

    // The first program keeps working after the refusal.
    setInBothStores(first, "c");
    first.closeInput();
    EXPECT_EQ(first.waitForExit(), 0);

    auto& next = start();
    // The next start sees "a" and "c" but no "b", so the refused run wrote nothing.
    EXPECT_EQ(keysOfBothStores(next), json::array({json::array({"a", "c"}), json::array({"a", "c"})}));
}

TEST_F(DeviceRootLockE2E, ARunAfterTheHolderWasKilledTakesTheRoot) {
    auto& killed = start();
    setInBothStores(killed, "a");
    // killNow gives the program no orderly exit.
    killed.killNow();

    // The next start still gets the root and finds the data written before the kill.
    auto& next = start();
    EXPECT_EQ(keysOfBothStores(next), json::array({json::array({"a"}), json::array({"a"})}));
    next.closeInput();
    EXPECT_EQ(next.waitForExit(), 0) << next.standardError();
}

// The expected failure text names the missing "system" folder below the root.
std::string cannotPrepare(const fs::path& root) {
    return "pellora-app: cannot prepare the device root " + root.string() + ": No such file or directory (" +
           (root / "system").string() + ")\n";
}

// The device on a drive that is not mounted this time: the start fails, the
// link to it stays, and the next start with the drive back finds its data.
TEST_F(DeviceRootLockE2E, AStartThroughALinkWhoseTargetIsMissingFailsAndKeepsTheLink) {
    const fs::path drive = root_ / "drive", away = root_ / "drive.unmounted";
    fs::create_directories(drive);
    // device is a link to drive/device, which does not exist yet.
    fs::create_symlink(drive / "device", device());
    const std::vector<std::string> linkOnly{"device -> " + (drive / "device").string(), "drive/"};

    // A link made before its target.
    auto run = runProgram({"--root", device().string()}, R"({"jsonrpc":"2.0","id":1,"method":"App.getInfo"})");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError, cannotPrepare(device()));
    EXPECT_EQ(run.standardOutput, "");
    // The failed start made nothing: the tree still shows just the link and the empty drive
    // folder.
    EXPECT_EQ(treeOf(root_), linkOnly);

    fs::create_directories(drive / "device");
    auto& first = start();
    setInBothStores(first, "a");
    const json vendorId = first.call("Device.getId")["result"];
    first.closeInput();
    ASSERT_EQ(first.waitForExit(), 0);
    // program_ is reset so that start() can later launch a fresh program.
    program_.reset();

    // Moving the drive aside and putting an empty folder in its place makes the link dangle again.
    fs::rename(drive, away);
    fs::create_directories(drive);
    run = runProgram({"--root", device().string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError, cannotPrepare(device()));
    EXPECT_EQ(treeOf(root_).front(), linkOnly.front());
    // The failed start created nothing on the empty drive.
    EXPECT_TRUE(fs::is_empty(drive));

    fs::remove(drive);
    // With the drive back, the next start finds the keys and the same vendor identifier.
    fs::rename(away, drive);
    auto& next = start();
    EXPECT_EQ(keysOfBothStores(next), json::array({json::array({"a"}), json::array({"a"})}));
    EXPECT_EQ(next.call("Device.getId")["result"], vendorId);
}

TEST_F(DeviceRootLockE2E, AStartBelowALinkWhoseTargetIsMissingFailsAndKeepsTheLink) {
    const fs::path link = root_ / "mounted";
    // The link points at a drive folder that is never made, and the root is a path below the link.
    fs::create_symlink(root_ / "drive", link);
    auto run = runProgram({"--root", (link / "dev").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError, cannotPrepare(link / "dev"));
    // Only the link is listed, so the start created neither the link's target nor the root.
    EXPECT_EQ(treeOf(root_), std::vector<std::string>{"mounted -> " + (root_ / "drive").string()});
}

}  // namespace
