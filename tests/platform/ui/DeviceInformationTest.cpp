// The device information stand-in and the system version of the device.
#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/foundation/FaultInjectingFileSystem.h"
#include "platform/foundation/SystemLog.h"
#include "platform/ui/Device.h"
#include "platform/ui/DeviceInformation.h"

namespace {

// DeviceInformation::current() is shared by all tests, so each test starts and ends with it reset.
// The destructor also resets Device::current(), because the system version test changes it.
class DeviceInformationTest : public ::testing::Test {
protected:
    // This is a reference to the shared object, not a copy, so anything a test sets would carry
    // into the next test without the resets.
    DeviceInformation& information = DeviceInformation::current();
    DeviceInformationTest() { information.reset(); }
    ~DeviceInformationTest() override {
        information.reset();
        Device::current().reset();
    }
};

TEST_F(DeviceInformationTest, TheBatteryReadsAsUnknownWhileUnmonitored) {
    // The reading is stored even while monitoring is off. Until monitoring is enabled, the level
    // reads -1 and the state reads unknown, while battery() returns the stored reading either way.
    information.setBattery({0.4f, BatteryState::charging});
    EXPECT_EQ(information.batteryLevel(), -1.0f);
    EXPECT_EQ(information.batteryState(), BatteryState::unknown);
    information.setBatteryMonitoringEnabled(true);
    EXPECT_EQ(information.batteryLevel(), 0.4f);
    EXPECT_EQ(information.batteryState(), BatteryState::charging);
    // Enabling twice in a row is recorded twice, so the history keeps every call and not only the
    // changes.
    information.setBatteryMonitoringEnabled(true);
    information.setBatteryMonitoringEnabled(false);
    EXPECT_EQ(information.batteryMonitoringHistory(), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(information.battery(), (BatteryReading{0.4f, BatteryState::charging}));
    // Monitored, but with the state unknown the level is unknown too.
    information.setBattery({0.4f, BatteryState::unknown});
    information.setBatteryMonitoringEnabled(true);
    EXPECT_EQ(information.batteryLevel(), -1.0f);
}

class VendorIdentifierFileTest : public DeviceInformationTest {
protected:
    // Joining the process id and the test name gives each test and each run its own folder, so
    // vendor-id files are never shared.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("vendor-id-" + std::to_string(::getpid()) + "-" +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::path file = folder / "vendor-id";

    VendorIdentifierFileTest() { std::filesystem::create_directories(folder); }
    ~VendorIdentifierFileTest() override { std::filesystem::remove_all(folder); }

    std::string contents() const {
        std::ifstream in(file, std::ios::binary);
        // Reads the whole file as raw bytes, NULs included, so damaged contents are compared
        // exactly.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void write(const std::string& text) const { std::ofstream(file, std::ios::binary) << text; }
    // A later run of the program on the same folder.
    std::optional<std::string> nextRun() {
        // The reset drops the identifier held in memory. identifierForVendor then has to read the
        // file named by keepVendorIdentifierIn, or create one.
        information.reset();
        information.keepVendorIdentifierIn(file);
        return information.identifierForVendor();
    }
};

TEST_F(VendorIdentifierFileTest, TheIdentifierStaysTheSameAcrossRunsUntilChanged) {
    auto first = nextRun();
    ASSERT_TRUE(first);
    // The file holds the identifier and exactly one newline. Only its owner may read and write it.
    EXPECT_EQ(contents(), *first + "\n");
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(nextRun(), first);
    EXPECT_TRUE(information.setIdentifierForVendor("0f8e2a3c-1b4d-4e5f-9a6b-7c8d9e0f1a2b"));
    // An identifier given in lower case is stored and read back in upper case.
    EXPECT_EQ(nextRun(), "0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0F1A2B");
    EXPECT_TRUE(information.setIdentifierForVendor(std::nullopt));
    // Clearing writes "none" plus a newline. The next run reads that as no identifier instead of
    // making a new one.
    EXPECT_EQ(contents(), "none\n");
    EXPECT_EQ(nextRun(), std::nullopt);
    // A refused text changes neither the identifier nor its file.
    EXPECT_FALSE(information.setIdentifierForVendor("not-a-uuid"));
    EXPECT_EQ(contents(), "none\n");
    // Removing the file (the root) gives a new one.
    std::filesystem::remove(file);
    auto fresh = nextRun();
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, first);
}

TEST_F(VendorIdentifierFileTest, AFailedWriteIsLoggedAndLeavesTheFileAsItWas) {
    auto first = nextRun();
    std::vector<std::string> logged;
    // setSystemLogSink returns the sink it replaces. It is restored after the block so later tests
    // log as before.
    auto previousSink = setSystemLogSink([&](const std::string& line) { logged.push_back(line); });
    auto faults = std::make_shared<FaultInjectingFileSystem>();
    {
        // For this block only, file operations go through the fault-injecting file system, and the
        // rename fails with ENOSPC.
        ScopedCurrentFileSystem scope(faults);
        faults->inject(FileFault(FileOperation::rename, ENOSPC));
        // The call still returns true: the new identifier is taken for this run even though
        // keeping it in the file failed.
        EXPECT_TRUE(information.setIdentifierForVendor("0f8e2a3c-1b4d-4e5f-9a6b-7c8d9e0f1a2b"));
    }
    setSystemLogSink(previousSink);
    EXPECT_EQ(information.identifierForVendor(), "0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0F1A2B");  // for this run
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("The vendor identifier can't be kept in " + file.string()), std::string::npos) << logged[0];
    EXPECT_EQ(contents(), *first + "\n");
    // The folder's first entry is the file itself, and no other file is expected, so nothing
    // written before the failed rename stayed behind.
    EXPECT_EQ(std::filesystem::directory_iterator(folder)->path(), file);  // no part file left
}

TEST_F(VendorIdentifierFileTest, AFileHoldingNoIdentifierIsReplacedByANewOne) {
    write("0f8e2a3c-1b4d-4e5f-9a6b-7c8d9e0f1a2b\n");  // either case is an identifier
    EXPECT_EQ(nextRun(), "0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0F1A2B");
    // None of these is taken: empty text, "none" without its newline, an identifier without its
    // newline, garbage, and "none\n" followed by a NUL. Each is replaced by a fresh identifier
    // written with one newline.
    const std::vector<std::string> damagedFiles{"", "none", "0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0F1A2B", "garbage\n",
                                                std::string("none\n\0", 6)};
    for (const auto& damaged : damagedFiles) {
        write(damaged);
        auto identifier = nextRun();
        ASSERT_TRUE(identifier) << damaged;
        EXPECT_EQ(contents(), *identifier + "\n") << damaged;
    }
}

TEST_F(DeviceInformationTest, VendorIdentifiersAreUuidsInUpperCase) {
    auto fresh = information.identifierForVendor();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(DeviceInformation::uuidString(*fresh), fresh);
    // Index 14 is the first character of the third group (8 + 1 + 4 + 1). That is the version
    // digit, 4 for a random UUID.
    EXPECT_EQ((*fresh)[14], '4');  // a random UUID
    struct Case {
        const char* text;
        std::optional<std::string> standard;
    } cases[] = {
        {"0f8e2a3c-1b4d-4e5f-9a6b-7c8d9e0f1a2b", "0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0F1A2B"},
        {"0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0F1A2B", "0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0F1A2B"},
        {"0f8e2a3c1b4d4e5f9a6b7c8d9e0f1a2b", std::nullopt},
        {"0f8e2a3c-1b4d-4e5f-9a6b-7c8d9e0f1a2", std::nullopt},
        {"0f8e2a3c-1b4d-4e5f-9a6b-7c8d9e0f1a2bc", std::nullopt},
        {"0g8e2a3c-1b4d-4e5f-9a6b-7c8d9e0f1a2b", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceInformation::uuidString(c.text), c.standard) << c.text;
        // setIdentifierForVendor returns true exactly when uuidString accepts the text. The last
        // accepted rows leave the upper-case identifier in place.
        EXPECT_EQ(information.setIdentifierForVendor(std::string(c.text)), c.standard.has_value()) << c.text;
    }
    EXPECT_EQ(information.identifierForVendor(), "0F8E2A3C-1B4D-4E5F-9A6B-7C8D9E0F1A2B");  // refusals changed nothing
    EXPECT_TRUE(information.setIdentifierForVendor(std::nullopt));
    EXPECT_EQ(information.identifierForVendor(), std::nullopt);
}

TEST_F(DeviceInformationTest, TheKernelIsAskedForTheMachineAndTheResidentMemory) {
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    // machineSetting is expected to end with the terminating NUL of the kernel's machine name.
    EXPECT_EQ(information.machineSetting(), std::string(names.machine) + '\0');
    auto memory = information.residentMemory();
    ASSERT_TRUE(memory);
    EXPECT_GT(*memory, 0u);
    // Replacing both kernel queries with ones that fail makes both getters report nullopt.
    information.setKernelQueries({[] { return std::nullopt; }, [] { return std::nullopt; }});
    EXPECT_EQ(information.machineSetting(), std::nullopt);
    EXPECT_EQ(information.residentMemory(), std::nullopt);
}

TEST_F(DeviceInformationTest, TheMajorSystemVersionFollowsTheVersionText) {
    struct Case {
        const char* text;
        int major;
    } cases[] = {{"17.4.1", 17}, {"16", 16}, {"100.1", 100}, {"", 0}, {"beta", 0}};
    for (const auto& c : cases) {
        Device::current().setSystemVersion(c.text);
        EXPECT_EQ(Device::current().systemMajorVersion(), c.major) << c.text;
    }
    // Setting only the major version rewrites the version text as that number followed by ".0".
    Device::current().setSystemMajorVersion(15);
    EXPECT_EQ(Device::current().systemVersion(), "15.0");
}

}  // namespace
