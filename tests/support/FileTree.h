#pragma once
// Short ways for tests to lay out and look at files straight through
// std::filesystem, beside the code under test.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Writes the bytes to the file, making its folders first.
inline void writeFileMakingFolders(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every item below `folder`, links not followed, as sorted relative paths
// (a link marked "-> target", a folder "/").
inline std::vector<std::string> treeOf(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> items;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        std::string item = it->path().lexically_relative(folder).string();
        if (it->is_symlink()) item += " -> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) item += "/";
        items.push_back(item);
    }
    std::sort(items.begin(), items.end());
    return items;
}

// The names of the entries of `folder`, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
