// Preparing the device folder before the application starts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/launch/ApplicationMainStartup.h"
#include "platform/launch/DeviceRootLock.h"
#include "platform/launch/MadeByStartup.h"
#include "platform/foundation/FaultInjectingFileSystem.h"
#include "tests/platform/foundation/FileSystemTestSupport.h"
#include "tests/support/FileTree.h"

namespace {

namespace fs = std::filesystem;

using DevicePreparation = FileSystemTestFolder;

StartupPlan planFor(const fs::path& root, std::optional<fs::path> defaultBundle = std::nullopt) {
    StartupPlan plan;
    plan.root = root;
    plan.defaultBundle = std::move(defaultBundle);
    return plan;
}

// Each folder below `folder` (links not followed) with its permissions.
std::vector<std::pair<std::string, fs::perms>> folderModesOf(const fs::path& folder) {
    std::vector<std::pair<std::string, fs::perms>> modes;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_symlink() && entry.is_directory())
            modes.emplace_back(entry.path().lexically_relative(folder).string(), entry.status().permissions());
    std::sort(modes.begin(), modes.end());
    return modes;
}

// The failure's line, or "prepared" when there was none.
std::string preparing(const StartupPlan& plan) {
    try {
        prepareDevice(plan);
        return "prepared";
    } catch (const StartupError& error) {
        EXPECT_EQ(error.exitCode, 1);
        return error.what();
    }
}

TEST_F(DevicePreparation, AFailedPreparationLeavesNoFolderItMade) {
    auto files = std::make_shared<FaultInjectingFileSystem>();
    ScopedCurrentFileSystem current(files);
    fs::create_directories(root / "existing");
    struct Case {
        fs::path root;
        fs::path gone;  // nothing: the root was there before and stays
    } cases[] = {
        {root / "device", root / "device"},
        {root / "new/parents/device", root / "new"},
        {root / "existing/device", root / "existing/device"},
        {root / "existing", {}},
    };
    for (const auto& c : cases) {
        files->inject(FileFault(FileOperation::setPermissions, EIO));
        StartupPlan plan;
        plan.root = c.root;
        EXPECT_THROW(prepareDevice(plan), StartupError) << c.root;
        if (c.gone.empty()) {
            EXPECT_TRUE(fs::is_directory(c.root)) << c.root;
        } else {
            EXPECT_FALSE(fs::exists(c.gone)) << c.root;
            EXPECT_TRUE(fs::exists(c.gone.parent_path())) << c.root;
        }
        files->clearFaults();
    }
}

// A link whose target is missing (a drive not mounted this time) fails the
// start and stays, at the root and above it; nothing is made beside it.
TEST_F(DevicePreparation, ALinkWhoseTargetIsMissingFailsTheStartAndStays) {
    fs::create_symlink(root / "drive/device", root / "linked");
    const std::string cannot = "cannot prepare the device root ";
    struct Case {
        fs::path root;
        std::string failure;
    } cases[] = {
        {root / "linked", cannot + (root / "linked").string() + ": No such file or directory (" +
                              (root / "linked/system").string() + ")"},
        {root / "linked/dev", cannot + (root / "linked/dev").string() + ": No such file or directory (" +
                                  (root / "linked/dev/system").string() + ")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(preparing(planFor(c.root)), c.failure);
        EXPECT_EQ(treeOf(root), std::vector<std::string>{"linked -> " + (root / "drive/device").string()}) << c.root;
    }
    // With the drive back, the device is made in it.
    fs::create_directories(root / "drive/device");
    EXPECT_EQ(preparing(planFor(root / "linked")), "prepared");
    EXPECT_TRUE(fs::is_symlink(root / "linked"));
    EXPECT_TRUE(fs::is_directory(root / "drive/device/home/Documents"));
}

// What the start made goes, through a link too; what was there before stays.
TEST_F(DevicePreparation, AFailedStartTakesBackOnlyWhatItMade) {
    auto files = std::make_shared<FaultInjectingFileSystem>();
    ScopedCurrentFileSystem current(files);
    put("defaults/Info.json", "{}");
    put("defaults/pellora.config.json", "{}");
    put("defaults/public/app.js", "js");
    put("mine/bundle/Info.json", "the app's own");
    put("mine/home/Documents/notes.txt", "notes");
    fs::create_directories(root / "drive");
    fs::create_symlink(root / "drive", root / "linked");
    // A device whose home is a link to a folder of the user's.
    put("users-home/notes.txt", "notes");
    fs::create_directories(root / "home-linked");
    fs::create_symlink(root / "users-home", root / "home-linked/home");
    const auto before = treeOf(root);
    const auto modesBefore = folderModesOf(root);
    struct Case {
        std::string name;
        fs::path root;
        FileFault fault;
    } cases[] = {
        {"a folder made inside a link's target", root / "linked/dev", FileFault(FileOperation::setPermissions, EIO, 2)},
        {"the bundle's third file", root / "linked/dev", FileFault(FileOperation::copy, ENOSPC, 3)},
        {"an existing device, its second new file", root / "mine", FileFault(FileOperation::copy, ENOSPC, 2)},
        {"an existing device, its folders", root / "mine", FileFault(FileOperation::createDirectory, EIO, 2)},
        {"a device whose home is a link, its bundle", root / "home-linked", FileFault(FileOperation::copy, ENOSPC, 2)},
    };
    for (const auto& c : cases) {
        files->inject(c.fault);
        EXPECT_NE(preparing(planFor(c.root, root / "defaults")), "prepared") << c.name;
        files->clearFaults();
        EXPECT_EQ(treeOf(root), before) << c.name;
        EXPECT_EQ(folderModesOf(root), modesBefore) << c.name << ": the permissions of what was there";
    }
    EXPECT_EQ(preparing(planFor(root / "mine", root / "defaults")), "prepared");
    EXPECT_EQ(contentOf("mine/bundle/Info.json"), "the app's own");
    EXPECT_EQ(contentOf("mine/bundle/public/app.js"), "js");
}

// Taking back never follows or removes a link, and leaves a folder someone
// else put something in.
TEST_F(DevicePreparation, TakingBackLeavesLinksAndWhatOthersPutThere) {
    MadeByStartup made;
    made.addFolders({root / "a", root / "a/b", root / "a/b/c", root / "swapped"});
    made.addFile(root / "a/b/c/made.txt");
    made.addFile(root / "linked.txt");
    put("a/b/c/made.txt", "ours");
    put("a/theirs.txt", "theirs");
    put("elsewhere/kept.txt", "kept");
    fs::create_symlink(root / "elsewhere", root / "swapped");
    fs::create_symlink(root / "elsewhere/kept.txt", root / "linked.txt");
    made.takeBack(*FileSystem::current());
    EXPECT_EQ(treeOf(root), (std::vector<std::string>{"a/", "a/theirs.txt", "elsewhere/", "elsewhere/kept.txt",
                                                      "linked.txt -> " + (root / "elsewhere/kept.txt").string(),
                                                      "swapped -> " + (root / "elsewhere").string()}));
}

// The lock is the open file's, not the process's: a second taking in this
// process meets it as another program would.
TEST_F(DevicePreparation, TheDeviceRootIsLockedWhileThePreparedLockLives) {
    StartupPlan plan;
    plan.root = root / "device";
    std::optional<DeviceRootLock> first(prepareDevice(plan));
    const fs::path lockFile = deviceLockFile(AppContainer(plan.root));
    std::ifstream named(lockFile);
    pid_t holder = 0;
    named >> holder;
    EXPECT_EQ(holder, ::getpid());
    EXPECT_EQ(fs::status(lockFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    try {
        prepareDevice(plan);
        ADD_FAILURE() << "a second program took the root";
    } catch (const StartupError& error) {
        EXPECT_EQ(error.exitCode, 1);
        EXPECT_EQ(std::string(error.what()), "the device root " + plan.root.string() +
                                                 " is in use by another program (pid " + std::to_string(::getpid()) + ")");
    }
    EXPECT_TRUE(fs::is_directory(plan.root / "home/Documents")) << "the holder's root stays whole";

    std::optional<DeviceRootLock> moved(std::move(*first));
    first.reset();
    EXPECT_THROW(DeviceRootLock{lockFile}, DeviceRootLock::Busy) << "a moved lock is still held";
    moved.reset();
    EXPECT_NO_THROW(prepareDevice(plan));
    EXPECT_FALSE(DeviceRootLock(lockFile).createdFile()) << "the file was there";
    EXPECT_TRUE(DeviceRootLock(root / "fresh.lock").createdFile());

    // A holder that has not named itself yet is not guessed at.
    const int raw = ::open((root / "bare.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(raw, LOCK_EX), 0);
    try {
        DeviceRootLock taken(root / "bare.lock");
        ADD_FAILURE() << "taken twice";
    } catch (const DeviceRootLock::Busy& busy) {
        EXPECT_FALSE(busy.holder);
    }
    ::close(raw);
}

}  // namespace
