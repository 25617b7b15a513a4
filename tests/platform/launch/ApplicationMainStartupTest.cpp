// Preparing the device folder before the application starts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include "platform/launch/ApplicationMainStartup.h"
#include "platform/launch/DeviceRootLock.h"
#include "platform/foundation/FaultInjectingFileSystem.h"
#include "tests/platform/foundation/FileSystemTestSupport.h"

namespace {

namespace fs = std::filesystem;

using DevicePreparation = FileSystemTestFolder;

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
