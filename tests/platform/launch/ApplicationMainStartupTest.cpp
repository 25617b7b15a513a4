// Preparing the device folder before the application starts.
#include <gtest/gtest.h>

#include "platform/launch/ApplicationMainStartup.h"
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

}  // namespace
