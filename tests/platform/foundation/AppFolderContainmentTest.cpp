// The one containment check: which file URLs name something inside the app's
// folders or its bundle, however they are spelt.
#include "platform/foundation/AppFolderContainment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/FaultInjectingFileSystem.h"
#include "platform/foundation/FileUrl.h"

namespace fs = std::filesystem;

namespace {

// Builds a real container on disk and makes it current, puts a file in Documents, the bundle and
// the system keychain, and adds three links inside Documents.
class AppFolderContainmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("containment-test-" + std::to_string(::getpid()));
        fs::remove_all(root);
        container = std::make_shared<AppContainer>(root);
        std::error_code error;
        ASSERT_TRUE(container->createFolders(error)) << error.message();
        // shareableItemOfUrl reads the current container; TearDown clears it again so no other
        // test sees this one.
        AppContainer::setCurrent(container);
        for (const fs::path& file : {documents() / "a.pdf", container->bundleResourcesFolder() / "shipped.pdf",
                                     container->systemFolder() / "keychain/device.key"}) {
            fs::create_directories(file.parent_path());
            std::ofstream(file) << "x";
        }
        // keys and key.pdf lead into system, one on the way and one at the end of a path; caches
        // leads to another app folder.
        fs::create_symlink(container->systemFolder() / "keychain", documents() / "keys");
        fs::create_symlink(container->systemFolder() / "keychain/device.key", documents() / "key.pdf");
        fs::create_symlink(container->cachesFolder(), documents() / "caches");
    }
    void TearDown() override {
        AppContainer::setCurrent(nullptr);
        fs::remove_all(root);
    }
    fs::path documents() const { return container->documentsFolder(); }
    std::string url(const fs::path& path) const { return fileUrlForPath(path.string(), false).absoluteString(); }

    // The reached path, or "outside".
    std::string item(const std::string& text) {
        // Text that fails to parse shows as "no URL", apart from a URL found outside.
        auto parsed = Url::parse(text);
        if (!parsed) return "no URL";
        // The POSIX file system lets the links made in SetUp resolve on disk.
        auto found = shareableItemOfUrl(*parsed, *FileSystem::posix());
        return found ? found->string() : "outside";
    }

    fs::path root;
    std::shared_ptr<AppContainer> container;
};

TEST_F(AppFolderContainmentTest, OnlyTheAppsFoldersAndTheBundleAreInside) {
    const fs::path system = container->systemFolder();
    const fs::path shipped = container->bundleResourcesFolder() / "shipped.pdf";
    // Each case pairs URL text with what it reaches: inside, the resolved path, so
    // documents/caches/x.db reports the file under the caches folder; anything in system or
    // Applications, the root itself, plain or percent-encoded dot segments, an encoded NUL, a host
    // other than localhost or another scheme is outside.
    const std::pair<std::string, std::string> cases[] = {
        {url(documents() / "a.pdf"), (documents() / "a.pdf").string()},
        {url(documents() / "missing.pdf"), (documents() / "missing.pdf").string()},  // existence is the caller's
        {"file://localhost" + (documents() / "a.pdf").string(), (documents() / "a.pdf").string()},
        {url(shipped), shipped.string()},
        // Through a link to another app folder.
        {url(documents() / "caches/x.db"), (container->cachesFolder() / "x.db").string()},
        {url(system / "keychain/device.key"), "outside"},
        {url(system / "vendor-id"), "outside"},
        {url(container->applicationsFolder() / "x"), "outside"},
        {url(root / "x"), "outside"},
        {url(documents()) + "/../../system/keychain/device.key", "outside"},
        {url(documents()) + "/%2E%2E/%2E%2E/system/vendor-id", "outside"},
        {url(documents() / "keys/device.key"), "outside"},  // a link out on the way
        {url(documents() / "key.pdf"), "outside"},          // a link out at the end
        // ".." after a link is taken from where the link led, as the kernel does.
        {url(documents() / "keys/../vendor-id"), "outside"},
        {url(documents()) + "/x%00y", "outside"},
        {"file://example.com" + (documents() / "a.pdf").string(), "outside"},
        {"https://example.com/a.pdf", "outside"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(item(text), expected) << text;
}

TEST_F(AppFolderContainmentTest, NothingIsInsideWithoutAContainerOrALookUp) {
    const auto file = Url::parse(url(documents() / "a.pdf"));
    auto faults = std::make_shared<FaultInjectingFileSystem>();
    // Every linkStatus call from the first on fails with EACCES, so no part of the path can be
    // looked at and even a plain Documents file is not inside.
    faults->inject(FileFault(FileOperation::linkStatus, EACCES).andLaterCalls());
    EXPECT_EQ(shareableItemOfUrl(*file, *faults), std::nullopt);
    // With the container cleared, the same file is outside on the real file system too.
    AppContainer::setCurrent(nullptr);
    EXPECT_EQ(shareableItemOfUrl(*file, *FileSystem::posix()), std::nullopt);
}

}  // namespace
