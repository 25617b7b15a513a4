#pragma once
// A fresh app container per test, current while the test runs, and short
// ways to lay out and read files in it (straight through std::filesystem,
// beside the code under test).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FileUrl.h"

class AppFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        root = std::filesystem::temp_directory_path() / ("app-folders-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(root);
        container = std::make_shared<AppContainer>(root);
        std::error_code error;
        ASSERT_TRUE(container->createFolders(error)) << error.message();
        AppContainer::setCurrent(container);
    }
    void TearDown() override {
        AppContainer::setCurrent(nullptr);
        std::filesystem::remove_all(root);
    }

    std::filesystem::path documents() const { return container->documentsFolder(); }

    static void put(const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The file's bytes, or nothing when there is no file.
    static std::optional<std::string> contentOf(const std::filesystem::path& path) {
        if (!std::filesystem::is_regular_file(path)) return std::nullopt;
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static Url urlOf(const std::filesystem::path& path, bool isDirectory = false) {
        return fileUrlForPath(path.string(), isDirectory);
    }

    std::filesystem::path root;
    std::shared_ptr<AppContainer> container;
};
