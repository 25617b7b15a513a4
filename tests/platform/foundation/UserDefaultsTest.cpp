// The user defaults: domains, text reads, the persistent file and its damage.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FaultInjectingFileSystem.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class UserDefaultsFileTest : public ::testing::Test {
protected:
    fs::path folder;
    fs::path file;
    std::vector<std::string> logged;
    SystemLogSink previousSink;

    void SetUp() override {
        static std::atomic<int> counter{0};
        folder = fs::temp_directory_path() / ("defaults-test-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(counter++));
        fs::remove_all(folder);
        file = folder / "Preferences" / "UserDefaults.json";
        previousSink = setSystemLogSink([this](const std::string& line) { logged.push_back(line); });
    }
    void TearDown() override {
        setSystemLogSink(previousSink);
        std::error_code ignored;
        fs::permissions(folder, fs::perms::owner_all, ignored);
        fs::remove_all(folder, ignored);
    }
};

TEST(UserDefaults, TheAppDomainComesFirstThenGlobalThenRegistration) {
    UserDefaults defaults;
    defaults.setRegistrationDomain({{"a", "registered"}, {"b", "registered"}, {"c", "registered"}});
    defaults.setGlobalDomain({{"a", "global"}, {"b", "global"}});
    defaults.set("app", "a");
    EXPECT_EQ(defaults.string("a"), "app");
    EXPECT_EQ(defaults.string("b"), "global");
    EXPECT_EQ(defaults.string("c"), "registered");
    EXPECT_EQ(defaults.dictionaryRepresentation(), (BridgeObject{{"a", "app"}, {"b", "global"}, {"c", "registered"}}));
    defaults.removeObject("a");
    defaults.removeObject("b");  // not the app's: stays
    EXPECT_EQ(defaults.string("a"), "global");
    EXPECT_EQ(defaults.string("b"), "global");
    defaults.set(nullptr, "c");
    EXPECT_EQ(defaults.applicationDomain(), BridgeObject{});
}

TEST(UserDefaults, StringGivesTextsAndNumbersOnly) {
    struct Case {
        BridgeValue value;
        std::optional<std::string> text;
    } cases[] = {
        {"x", "x"},     {"", ""},          {42, "42"},       {-7, "-7"},   {0.5, "0.5"}, {2.0, "2"},
        {true, {}},     {BridgeArray{"x"}, {}}, {BridgeObject{{"k", "v"}}, {}},
    };
    UserDefaults defaults;
    for (const auto& c : cases) {
        defaults.set(c.value, "k");
        EXPECT_EQ(defaults.string("k"), c.text) << (c.text ? *c.text : "none");
        EXPECT_EQ(defaults.object("k"), c.value);
    }
    EXPECT_EQ(defaults.string("absent"), std::nullopt);
}

TEST_F(UserDefaultsFileTest, ValuesSurviveANewInstanceInAnOwnerOnlyFile) {
    {
        UserDefaults defaults(file);
        defaults.set("x", "PelloraStorage.a");
        defaults.set(3, "count");
        defaults.setGlobalDomain({{"global", "not kept"}});
    }
    struct stat info{};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    UserDefaults reopened(file);
    EXPECT_EQ(reopened.applicationDomain(), (BridgeObject{{"PelloraStorage.a", "x"}, {"count", 3}}));
    EXPECT_TRUE(reopened.globalDomain().empty());
    EXPECT_TRUE(logged.empty());
    std::vector<std::string> leftovers;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) leftovers.push_back(entry.path().filename());
    EXPECT_EQ(leftovers, std::vector<std::string>{"UserDefaults.json"});
}

TEST_F(UserDefaultsFileTest, ABatchWritesOnce) {
    UserDefaults defaults(file);
    defaults.batch([&] {
        defaults.set("1", "a");
        defaults.set("2", "b");
        EXPECT_FALSE(fs::exists(file));
    });
    EXPECT_EQ(UserDefaults(file).applicationDomain(), (BridgeObject{{"a", "1"}, {"b", "2"}}));
}

TEST_F(UserDefaultsFileTest, ADamagedFileIsKeptAsideBeforeTheFirstWrite) {
    const int deep = 100000;
    const std::pair<const char*, std::string> damages[] = {
        {"cut short", "{\"a\": "},
        {"not an object", "[1, 2]"},
        {"not UTF-8", "\xff\xfe"},
        {"nested past any use", "{\"a\": " + std::string(deep, '[') + std::string(deep, ']') + "}"},
    };
    for (const auto& [name, damage] : damages) {
        writeAll(file, damage);
        fs::remove(file.parent_path() / "UserDefaults.json.damaged");
        logged.clear();
        UserDefaults defaults(file);
        EXPECT_TRUE(defaults.applicationDomain().empty()) << name;
        ASSERT_EQ(logged.size(), 1u) << name;
        EXPECT_NE(logged[0].find("UserDefaults.json.damaged"), std::string::npos) << logged[0];
        // Reading and a removal that changes nothing leave the file alone.
        defaults.string("a");
        defaults.removeObject("a");
        EXPECT_TRUE(readAll(file) == damage) << name;

        defaults.set("fresh", "b");
        EXPECT_TRUE(readAll(file.parent_path() / "UserDefaults.json.damaged") == damage) << name;
        EXPECT_EQ(UserDefaults(file).applicationDomain(), (BridgeObject{{"b", "fresh"}})) << name;
        EXPECT_EQ(logged.size(), 1u) << name;
    }
}

TEST_F(UserDefaultsFileTest, ADamagedFileThatCannotBeMovedAsideIsNeverOverwritten) {
    writeAll(file, "{broken");
    writeAll(file.parent_path() / "UserDefaults.json.damaged" / "occupied", "x");
    UserDefaults defaults(file);
    EXPECT_THROW(defaults.set("x", "a"), UserDefaultsWriteError);
    EXPECT_EQ(defaults.string("a"), std::nullopt);
    EXPECT_EQ(readAll(file), "{broken");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[1].find("cannot move the damaged"), std::string::npos) << logged[1];
}

TEST_F(UserDefaultsFileTest, AFileInTheWayOfTheFolderFailsTheWriteOnly) {
    writeAll(folder / "Preferences", "not a folder");
    file = folder / "Preferences" / "UserDefaults.json";
    UserDefaults defaults(file);
    EXPECT_TRUE(logged.empty());
    EXPECT_THROW(defaults.set("x", "a"), UserDefaultsWriteError);
    EXPECT_EQ(defaults.string("a"), std::nullopt);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("cannot write"), std::string::npos) << logged[0];
    EXPECT_EQ(readAll(folder / "Preferences"), "not a folder");
}

TEST_F(UserDefaultsFileTest, AFailedWriteIsUndoneSoLaterChangesPersist) {
    UserDefaults(file).set("old", "a");
    auto files = std::make_shared<FaultInjectingFileSystem>();
    ScopedCurrentFileSystem scope(files);
    for (auto operation : {FileOperation::write, FileOperation::sync, FileOperation::rename}) {
        logged.clear();
        UserDefaults defaults(file);
        files->inject(FileFault(operation, ENOSPC));
        try {
            defaults.set("new", "a");
            ADD_FAILURE() << "no error for a failed " << fileOperationName(operation);
        } catch (const UserDefaultsWriteError& error) {
            EXPECT_EQ(std::string(error.what()), std::strerror(ENOSPC)) << fileOperationName(operation);
        }
        EXPECT_EQ(defaults.string("a"), "old") << fileOperationName(operation);
        ASSERT_EQ(logged.size(), 1u) << fileOperationName(operation);
        EXPECT_NE(logged[0].find("cannot write"), std::string::npos) << logged[0];
        EXPECT_EQ(UserDefaults(file).string("a"), "old") << fileOperationName(operation);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) names.push_back(entry.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"UserDefaults.json"}) << fileOperationName(operation);

        // The failed value is gone from memory: the next change is written without it.
        defaults.set("later", "b");
        EXPECT_EQ(UserDefaults(file).applicationDomain(), (BridgeObject{{"a", "old"}, {"b", "later"}}));
        files->clearFaults();
        defaults.removeObject("b");
    }
}

TEST_F(UserDefaultsFileTest, AFailedBatchPutsBackEveryKeyItChanged) {
    UserDefaults defaults(file);
    defaults.batch([&] {
        defaults.set("1", "kept");
        defaults.set("2", "changed");
        defaults.set("3", "removed");
    });
    auto files = std::make_shared<FaultInjectingFileSystem>();
    ScopedCurrentFileSystem scope(files);
    files->inject(FileFault(FileOperation::write, ENOSPC));
    EXPECT_THROW(defaults.batch([&] {
        defaults.set("two", "changed");
        defaults.set("twice", "changed");
        defaults.removeObject("removed");
        defaults.set("new", "added");
        defaults.batch([&] { defaults.set("inner", "nested"); });
    }),
                 UserDefaultsWriteError);
    const BridgeObject before{{"kept", "1"}, {"changed", "2"}, {"removed", "3"}};
    EXPECT_EQ(defaults.applicationDomain(), before);
    EXPECT_EQ(UserDefaults(file).applicationDomain(), before);

    // A batch that throws on its own is undone too.
    EXPECT_THROW(defaults.batch([&] {
        defaults.set("x", "changed");
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(defaults.applicationDomain(), before);
}

TEST_F(UserDefaultsFileTest, AWrittenValueOutlivesAPowerCut) {
    auto files = std::make_shared<FaultInjectingFileSystem>();
    ScopedCurrentFileSystem scope(files);
    UserDefaults(file).set("kept", "a");
    files->simulateCrash();
    EXPECT_EQ(UserDefaults(file).string("a"), "kept");
}

TEST_F(UserDefaultsFileTest, TheStandardDefaultsLiveInTheContainersLibrary) {
    auto container = std::make_shared<AppContainer>(folder);
    AppContainer::setCurrent(container);
    UserDefaults::setStandard(nullptr);
    auto standard = UserDefaults::standard();
    EXPECT_EQ(standard->file(), container->libraryFolder() / "Preferences" / "UserDefaults.json");
    EXPECT_EQ(UserDefaults::standard(), standard);
    UserDefaults::setStandard(nullptr);
    AppContainer::setCurrent(nullptr);
    EXPECT_EQ(UserDefaults::standard()->file(), std::nullopt);
    UserDefaults::setStandard(nullptr);
}

TEST(UserDefaults, ConcurrentWritersAndReadersSeeWholeValues) {
    UserDefaults defaults;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                defaults.set(std::to_string(i), "k" + std::to_string(t));
                auto all = defaults.dictionaryRepresentation();
                EXPECT_LE(all.size(), 4u);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(defaults.string("k" + std::to_string(t)), "199");
}

}  // namespace
