// Paths and search paths to URLs: the folders, the resolved form, and no way
// out of the app's folders.
#include <gtest/gtest.h>

#include "platform/foundation/FaultInjectingFileSystem.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEErrors.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILELocations.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEManager.h"
#include "tests/plugins/files/filesystem/FilesystemTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Adds one manager and two string helpers to AppFoldersTest's folders, so every case below
// compares plain URL text against plain expected text.
class LocationsTest : public AppFoldersTest {
protected:
    // The URL text, or "refused" when the path does not resolve.
    std::string resolved(const std::string& path, ZPHFILESearchPath searchPath) const {
        // Only ZPHFILEFileManagerError becomes "refused", so accepted and refused paths can share
        // one table; any other exception still escapes and fails the test.
        try {
            return manager.resolveFileURL(path, searchPath).absoluteString();
        } catch (const ZPHFILEFileManagerError&) {
            return "refused";
        }
    }
    std::string in(const fs::path& path) const { return "file://" + path.string(); }

    ZPHFILEManager manager;
};

// Relative paths under this search path resolve inside Documents, while raw accepts only a full
// URL or an absolute path that already lies in an app folder.
const auto data = ZPHFILESearchPath::directory(ZPHFILEDirectoryType::document);
const auto raw = ZPHFILESearchPath::raw();

// A trailing "/" marks an existing folder and also a missing name without an extension. For
// example, "a//b" is missing and has no extension, so it becomes ".../a/b/", while "missing.txt"
// stays a file URL.
TEST_F(LocationsTest, PathsResolveInTheirFolder) {
    put(documents() / "notes.txt", "x");
    put(documents() / "my file.txt", "x");
    // "sub" really exists, so the cache case resolves an existing folder, while the temporary "x"
    // shows the same slash on a missing name.
    fs::create_directories(container->cachesFolder() / "sub");
    struct Case {
        std::string path;
        ZPHFILESearchPath searchPath;
        std::string url;
    } cases[] = {
        {"", data, in(documents()) + "/"},
        {"notes.txt", data, in(documents()) + "/notes.txt"},
        {"missing.txt", data, in(documents()) + "/missing.txt"},
        {"a//b", data, in(documents()) + "/a/b/"},                 // missing, no extension: a folder
        {"./sub/../notes.txt", data, in(documents()) + "/notes.txt"},
        {"/etc/passwd", data, in(documents()) + "/etc/passwd/"},   // an absolute path stays in the folder
        {"my file.txt", data, in(documents()) + "/my%20file.txt"},
        {"100%.txt", data, in(documents()) + "/100%25.txt"},       // the path is text, not a URL
        {"sub", ZPHFILESearchPath::directory(ZPHFILEDirectoryType::cache), in(container->cachesFolder()) + "/sub/"},
        {"x", ZPHFILESearchPath::directory(ZPHFILEDirectoryType::temporary), in(container->temporaryFolder()) + "/x/"},
        {"x.db", ZPHFILESearchPath::directory(ZPHFILEDirectoryType::library), in(container->libraryFolder()) + "/x.db"},
        // A URL text or a plain path inside the app folders.
        {in(documents()) + "/notes.txt", raw, in(documents()) + "/notes.txt"},
        {documents().string() + "/notes.txt", raw, in(documents()) + "/notes.txt"},
        {in(documents()) + "/my%20file.txt", raw, in(documents()) + "/my%20file.txt"},
        {"file://localhost" + documents().string() + "//notes.txt", raw, in(documents()) + "/notes.txt"},
    };
    // Streaming the path into the message names the failing row, since every row shares this one
    // expectation.
    for (const auto& c : cases) EXPECT_EQ(resolved(c.path, c.searchPath), c.url) << c.path;
}

TEST_F(LocationsTest, NothingLeadsOutOfTheFolders) {
    // One link leaves the app entirely, one leads to another app folder, and one points to itself,
    // so a refusal must hold even when the walk can't finish.
    fs::create_symlink("/etc", documents() / "outside");
    fs::create_symlink(container->cachesFolder(), documents() / "caches");
    fs::create_symlink(documents() / "loop", documents() / "loop");
    // A real file in the temporary folder, for the raw acceptance check after the refusal table.
    put(container->temporaryFolder() / "t.txt", "x");
    const std::pair<std::string, ZPHFILESearchPath> refused[] = {
        {"../../x", data},
        {"../Library/x", data},                 // another app folder is not this folder
        {"outside/passwd", data},
        {"caches/x", data},
        {"loop/x", data},
        {"file:///etc/passwd", raw},
        {"/etc/passwd", raw},
        {in(documents()) + "/../../../x", raw},
        {in(documents()) + "/outside/passwd", raw},
        {in(documents()) + "/%2E%2E/%2E%2E/x", raw},
        {"file://example.com" + documents().string() + "/x", raw},
        {"https://example.com/x", raw},
        {"notes.txt", raw},                     // relative: no folder to be in
        {"", raw},
        {"has space", raw},                     // no URL
        {in(documents()) + "/x%00y", raw},
    };
    for (const auto& [path, searchPath] : refused) EXPECT_EQ(resolved(path, searchPath), "refused") << path;
    // A raw URL may lie in any app folder, also through a link in another.
    EXPECT_EQ(resolved(in(container->temporaryFolder()) + "/t.txt", raw), in(container->temporaryFolder()) + "/t.txt");
    // The link to the caches is refused under the data search path but accepted raw, because its
    // target is an app folder; the URL keeps the link's name rather than its target.
    EXPECT_EQ(resolved(in(documents()) + "/caches/x.db", raw), in(documents()) + "/caches/x.db");
}

TEST_F(LocationsTest, WithoutAnAppContainerThereIsNoFolder) {
    // With no current container there is no folder to resolve in, and the error carries the
    // requested path, not a folder.
    AppContainer::setCurrent(nullptr);
    try {
        manager.resolveFileURL("a.txt", data);
        FAIL() << "resolved without folders";
    } catch (const ZPHFILEFileManagerError& error) {
        EXPECT_EQ(error, ZPHFILEFileManagerError::directoryNotFound("a.txt"));
    }
}

// The NoCloud folder is under the library folder. Resolving it while it is missing gives its URL
// without creating it, and once it exists the next resolution marks it excluded from backup.
TEST_F(LocationsTest, TheNoCloudFolderIsMarkedOnEachResolutionButNeverMade) {
    const auto noCloud = ZPHFILESearchPath::directory(ZPHFILEDirectoryType::notSyncedLibrary);
    const fs::path folder = container->libraryFolder() / "NoCloud";
    EXPECT_EQ(resolved("", noCloud), in(folder) + "/");
    EXPECT_FALSE(fs::exists(folder));
    fs::create_directory(folder);
    EXPECT_FALSE(isExcludedFromBackup(folder));
    EXPECT_EQ(resolved("x.db", noCloud), in(folder) + "/x.db");
    EXPECT_TRUE(isExcludedFromBackup(folder));
}

TEST_F(LocationsTest, NormalisingAddsTheFolderSlashAndCollapsesSlashRuns) {
    // normaliseURL queries this file system to decide on the folder slash: "/tmp" exists, and
    // "/nowhere//a//b" gets one because "b" has no extension. The http URL only has its slash run
    // collapsed.
    auto fileSystem = FileSystem::posix();
    const std::pair<std::string, std::string> cases[] = {
        {"file:///nowhere/x//y.txt", "file:///nowhere/x/y.txt"},
        {"file:///nowhere//a//b", "file:///nowhere/a/b/"},
        {"file:///tmp", "file:///tmp/"},
        {"http://host//a.txt", "http://host/a.txt"},
    };
    for (const auto& [text, normal] : cases) {
        EXPECT_EQ(normaliseURL(*Url::parse(text), *fileSystem).absoluteString(), normal) << text;
    }
}

TEST_F(LocationsTest, AppFoldersThemselvesAreTold) {
    fs::create_symlink(container->libraryFolder(), documents() / "library");
    fs::create_directories(documents() / "sub");
    // An app folder counts even when reached through a link, but neither the link's own path nor
    // an ordinary subfolder does.
    EXPECT_TRUE(manager.isAppFolder(urlOf(documents(), true)));
    EXPECT_TRUE(manager.isAppFolder(urlOf(container->cachesFolder())));
    EXPECT_TRUE(manager.isAppFolder(urlOf(documents() / "library/Caches")));  // reached through a link
    EXPECT_FALSE(manager.isAppFolder(urlOf(documents() / "library")));        // the link itself
    EXPECT_FALSE(manager.isAppFolder(urlOf(documents() / "sub", true)));
}

TEST_F(LocationsTest, AFailedLookUpOnTheWayRefusesThePath) {
    auto faults = std::make_shared<FaultInjectingFileSystem>();
    // Every link-status lookup from now on fails with EACCES, so resolution must throw rather than
    // fall back to the unresolved path.
    faults->inject(FileFault(FileOperation::linkStatus, EACCES).andLaterCalls());
    ZPHFILEManager failing(faults);
    EXPECT_THROW(failing.resolveFileURL("a.txt", data), ZPHFILEFileManagerError);
}

}  // namespace
