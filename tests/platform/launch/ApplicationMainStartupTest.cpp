// Preparing the device folder before the application starts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/launch/ApplicationMainStartup.h"
#include "platform/launch/DeviceRootLock.h"
#include "platform/launch/MadeByStartup.h"
#include "platform/foundation/AppFolderContainment.h"
#include "platform/foundation/FaultInjectingFileSystem.h"
#include "tests/platform/foundation/FileSystemTestSupport.h"
#include "tests/support/CallRecordingFileSystem.h"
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
        {"the bundle's third file", root / "linked/dev", FileFault(FileOperation::write, ENOSPC, 3)},
        {"an existing device, its second new file", root / "mine", FileFault(FileOperation::write, ENOSPC, 2)},
        {"an existing device, its folders", root / "mine", FileFault(FileOperation::createDirectory, EIO, 2)},
        {"a device whose home is a link, its bundle", root / "home-linked", FileFault(FileOperation::write, ENOSPC, 2)},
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

// How a start made by the test is stopped at one of its calls.
enum class Stop {
    fault,              // that call fails (EIO); the start goes on as it can
    powerCutNamesLost,  // the power goes there; no folder's names were written back since its last sync
    powerCutNamesKept,  // the power goes there; every folder's names were written back, files' bytes only as synced
};

std::string shown(Stop stop) {
    switch (stop) {
    case Stop::fault: return "a fault";
    case Stop::powerCutNamesLost: return "a power cut losing the new names";
    case Stop::powerCutNamesKept: return "a power cut keeping the new names";
    }
    return "?";
}

// As a disk that wrote back the names of every folder below `folder` (and its
// own) before the power went, but no file's bytes that were not synced.
void writeBackEveryName(FileSystem& files, const fs::path& folder) {
    std::error_code ignored;
    files.syncFolder(folder, ignored);
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_symlink() && entry.is_directory()) files.syncFolder(entry.path(), ignored);
}

// Every item of the folder, as treeOf gives it, each file with its bytes.
std::vector<std::string> contentsOf(const fs::path& folder) {
    std::vector<std::string> items;
    for (const std::string& item : treeOf(folder)) {
        if (item.ends_with("/") || !fs::is_regular_file(folder / item)) {
            items.push_back(item);
            continue;
        }
        std::ifstream in(folder / item, std::ios::binary);
        items.push_back(item + ": " + std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return items;
}

// A whole start on the root (the configuration read, then the device
// prepared): "started", or its failure.
std::string starting(const fs::path& root, const fs::path& defaultBundle) {
    try {
        LaunchOptions options;
        options.root = root;
        prepareDevice(planStartup(options, defaultBundle));
        return "started";
    } catch (const StartupError& error) {
        return error.what();
    }
}

// The first start on a new device stopped at each of its calls on the bundles
// (the default bundle read, the device's written): the next start succeeds and
// finds every file of the bundle whole, and no temporary beside them.
TEST_F(DevicePreparation, AFirstStartStoppedAtAnyStepOfTheBundleCopyLeavesTheNextOneWholeFiles) {
    const fs::path shipped = root / "shipped", device = root / "device", bundle = device / "bundle";
    put("shipped/Info.json", R"({"name": "app"})");
    put("shipped/pellora.config.json", R"({"app": {"theme": "dark"}})");
    put("shipped/public/app.js", "let app;");
    fs::create_symlink("app.js", shipped / "public/same.js");
    const std::vector<std::string> whole{R"(Info.json: {"name": "app"})",
                                         R"(pellora.config.json: {"app": {"theme": "dark"}})", "public/",
                                         "public/app.js: let app;", "public/same.js: let app;"};
    auto disk = std::make_shared<FaultInjectingFileSystem>();
    auto recorder = std::make_shared<CallRecordingFileSystem>(disk);
    ScopedCurrentFileSystem current(recorder);
    const auto onTheBundles = [&](const RecordedFileCall& call) {
        for (const fs::path& path : {call.path, call.otherPath})
            if (isWithin(path, shipped) || isWithin(path, bundle)) return true;
        return false;
    };

    disk->forgetUnsynced();
    recorder->restart();
    ASSERT_EQ(starting(device, shipped), "started");
    ASSERT_EQ(contentsOf(bundle), whole);
    std::vector<RecordedFileCall> steps;
    for (const RecordedFileCall& call : recorder->calls())
        if (onTheBundles(call)) steps.push_back(call);
    ASSERT_FALSE(steps.empty());

    for (std::size_t index = 0; index < steps.size(); ++index) {
        const RecordedFileCall& step = steps[index];
        for (const Stop stop : {Stop::fault, Stop::powerCutNamesLost, Stop::powerCutNamesKept}) {
            // A power cut where nothing changes on the disk is the one at the call before.
            if (stop != Stop::fault && !step.changesDisk) continue;
            SCOPED_TRACE(shown(stop) + " at step " + std::to_string(index + 1) + " of " +
                         std::to_string(steps.size()) + ": " + std::string(fileOperationName(step.operation)) + " #" +
                         std::to_string(step.nthOfItsKind) + " (" + step.path.lexically_relative(root).string() +
                         (step.otherPath.empty() ? "" : " -> " + step.otherPath.lexically_relative(root).string()) +
                         ")");
            fs::remove_all(device);
            disk->forgetUnsynced();
            recorder->restart();
            FileFault fault(step.operation, EIO, step.nthOfItsKind);
            if (stop != Stop::fault) fault.andPowerCut();
            disk->inject(fault);
            starting(device, shipped);
            if (stop != Stop::fault) {
                EXPECT_TRUE(disk->poweredOff()) << "the start never made this call";
                disk->clearFaults();
                if (stop == Stop::powerCutNamesKept) writeBackEveryName(*disk, root);
                disk->simulateCrash();
            }
            disk->clearFaults();

            EXPECT_EQ(starting(device, shipped), "started");
            EXPECT_EQ(contentsOf(bundle), whole);
            EXPECT_EQ(starting(device, shipped), "started") << "a start reading the device's own configuration";
        }
    }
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
