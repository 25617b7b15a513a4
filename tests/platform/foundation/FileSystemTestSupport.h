#pragma once
// A fresh folder per test, and short ways to lay out and read files in it
// (straight through std::filesystem, beside the file system under test).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

class FileSystemTestFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        root = std::filesystem::temp_directory_path() / ("filesystem-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    void put(const std::filesystem::path& relative, const std::string& bytes) const {
        std::filesystem::create_directories((root / relative).parent_path());
        std::ofstream(root / relative, std::ios::binary) << bytes;
    }
    // The file's bytes, or nothing when there is no file.
    std::optional<std::string> contentOf(const std::filesystem::path& relative) const {
        if (!std::filesystem::is_regular_file(root / relative)) return std::nullopt;
        std::ifstream in(root / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::size_t entryCount(const std::filesystem::path& relative = {}) const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(root / relative),
                                                      std::filesystem::directory_iterator()));
    }

    std::filesystem::path root;
};
