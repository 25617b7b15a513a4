// The filesystem plugin over the transport with what a hostile or unlucky
// device holds: special files, names as long as the file system takes, links
// that lead nowhere or out of the folder, and temporaries of a killed run.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "tests/support/FileTree.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramHarness.h"
#include "tests/support/SpecialFiles.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Sets "directory" to DOCUMENTS on a copy of the options, replacing any value given.
json inDocuments(json options) {
    options["directory"] = "DOCUMENTS";
    return options;
}

// Returns readdir's names sorted, so comparisons do not depend on listing order.
std::vector<std::string> listed(ProgramHarness& program, const json& options) {
    const json answer = program.call("Filesystem.readdir", options);
    std::vector<std::string> names;
    for (const auto& file : answer["result"]["files"]) names.push_back(file["name"]);
    std::sort(names.begin(), names.end());
    return names;
}

// Puts this thread, and the programs it starts, in a mount namespace of its
// own, so that its mounts are seen by nobody else; an error text when the
// machine does not allow it.
std::string enterOwnMountNamespace() {
    // Fails without the privilege to make a namespace. The errno text is handed back so the caller
    // can skip.
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    // Marks every mount below / as private, recursively, so mounts made here do not propagate to
    // the namespace the machine's other processes share.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return std::string("mount: ") + std::strerror(errno);
    // An empty string means both steps succeeded.
    return {};
}

// A small tmpfs on a folder for the scope's length.
class ScopedTmpfs {
public:
    explicit ScopedTmpfs(fs::path at) : at_(std::move(at)) {
        // A 4 MiB tmpfs. Failure throws with errno's text, so a test never runs on the plain
        // folder by mistake.
        if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=4m") != 0) {
            throw std::runtime_error("mount " + at_.string() + ": " + std::strerror(errno));
        }
    }
    // MNT_DETACH unmounts at once even while files there are still open. Copying is deleted so the
    // folder is unmounted only once.
    ~ScopedTmpfs() { ::umount2(at_.c_str(), MNT_DETACH); }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

private:
    fs::path at_;
};

TEST(FilesystemSpecialFilesE2E, FifosAndSocketsAreRefusedAtOnceAndBlockNothingAfter) {
    ProgramHarness program;
    const fs::path documents = program.root() / "device/home/Documents";
    // Answered once the program has made the device's folders.
    ASSERT_TRUE(program.call("Filesystem.writeFile", inDocuments({{"path", "plain.txt"}, {"data", "cGxhaW4="}}))
                    .contains("result"));
    // The FIFO and socket are made only after the write above has made Documents.
    makeFifo(documents / "fifo");
    makeSocketFile(documents / "socket");
    struct Case {
        const char* method;
        json options;
        std::string message;
    };
    // Expected texts come from the standard library's messages for these errc values, so they
    // match the platform's wording.
    const std::string notSupported = std::make_error_code(std::errc::not_supported).message();
    const std::string noDevice = std::make_error_code(std::errc::no_such_device_or_address).message();
    // A FIFO, even with an offset and length, and a socket must each be refused at once instead of
    // blocking on open. The chunk reader reports its own text for both.
    const Case cases[] = {
        {"readFile", {{"path", "fifo"}}, "'readFile' failed with: " + notSupported},
        {"readFile", {{"path", "socket"}}, "'readFile' failed with: " + noDevice},
        {"readFile", {{"path", "fifo"}, {"offset", 1}, {"length", 2}}, "'readFile' failed with: " + notSupported},
        {"readFileInChunks", {{"path", "fifo"}, {"chunkSize", 4}}, "'readFileInChunks' failed with: Can't read file."},
        {"readFileInChunks", {{"path", "socket"}, {"chunkSize", 4}}, "'readFileInChunks' failed with: Can't read file."},
        {"copy", {{"from", "fifo"}, {"to", "copied"}}, "'copy' failed with: " + notSupported},
        {"copy", {{"from", "socket"}, {"to", "copied"}}, "'copy' failed with: " + notSupported},
    };
    for (const Case& c : cases) {
        const json answer = program.call(std::string("Filesystem.") + c.method, inDocuments(c.options));
        // Every special-file refusal carries the same code.
        EXPECT_EQ(answer["error"]["data"]["code"], "QV-PLUG-FILE-0013") << c.method << " " << c.options;
        EXPECT_EQ(answer["error"]["message"], c.message) << c.method << " " << c.options;
        // The plugin goes on answering.
        EXPECT_EQ(program.call("Filesystem.stat", inDocuments({{"path", "plain.txt"}}))["result"]["size"], 5);
    }
    // symlink_status counts any kind of entry named "copied", even a FIFO, socket or dangling
    // link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(documents / "copied")));
    // A refused copy leaves nothing staged in home/tmp.
    EXPECT_EQ(namesIn(program.root() / "device/home/tmp"), std::vector<std::string>{}) << "no staged copy stays";
}

TEST(FilesystemLongNamesE2E, NamesOfUpTo255BytesAreWrittenAppendedCopiedAndRenamed) {
    ProgramHarness program;
    const fs::path documents = program.root() / "device/home/Documents";
    // 255 bytes is the usual longest file name Linux file systems take; 250 is just below it.
    for (const std::size_t length : {250u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'w');
        std::string other(length, 'c');
        std::string moved(length, 'r');
        // With utf8 the text "AB" is stored as is. The base64 append that follows makes "ABCD", as
        // the next check shows.
        EXPECT_TRUE(program.call("Filesystem.writeFile", inDocuments({{"path", name}, {"data", "AB"}, {"encoding", "utf8"}}))
                        .contains("result"));
        EXPECT_TRUE(program.call("Filesystem.appendFile", inDocuments({{"path", name}, {"data", "Q0Q="}}))
                        .contains("result"));
        EXPECT_EQ(fileContent(documents / name), "ABCD");
        EXPECT_TRUE(program.call("Filesystem.copy", inDocuments({{"from", name}, {"to", other}})).contains("result"));
        // The copy is renamed away, so "other" must be gone and "moved" must hold the same four
        // bytes.
        EXPECT_TRUE(program.call("Filesystem.rename", inDocuments({{"from", other}, {"to", moved}})).contains("result"));
        EXPECT_EQ(fileContent(documents / moved), "ABCD");
        EXPECT_FALSE(fs::exists(documents / other));
        // Written again over the file it replaces.
        EXPECT_TRUE(program.call("Filesystem.writeFile", inDocuments({{"path", moved}, {"data", "new"}, {"encoding", "utf8"}}))
                        .contains("result"));
        // The write replaces the whole content, leaving no trailing bytes of "ABCD".
        EXPECT_EQ(fileContent(documents / moved), "new");
    }
    // Each length leaves "name" and "moved", since "other" was renamed: 2 × 2 = 4.
    EXPECT_EQ(namesIn(documents).size(), 4u);
}

TEST(FilesystemLinksAndChunksE2E, LinksAreItemsOfTheirOwnAndChunkSizesSaturate) {
    ProgramHarness program;
    const fs::path documents = program.root() / "device/home/Documents";
    // outside.txt sits at the root, above the device folders, so a link to it leads out of the
    // app's space.
    const fs::path outside = program.root() / "outside.txt";
    std::ofstream(outside) << "not the app's";
    // The write makes Documents before the folder and links are made in it.
    ASSERT_TRUE(program.call("Filesystem.writeFile", inDocuments({{"path", "five.bin"}, {"data", "MTIzNDU="}}))
                    .contains("result"));
    fs::create_directory(documents / "folder");
    fs::create_symlink(outside, documents / "out");
    fs::create_symlink(documents / "folder", documents / "to-folder");
    // The target "nowhere" is never made, so this link dangles.
    fs::create_symlink(documents / "nowhere", documents / "dangling");
    const std::string documentsUri = "file://" + documents.string();
    struct Row {
        const char* what;
        const char* method;
        json options;
        // A null result means the row checks the error code instead; a null result with an empty
        // error only requires a "result".
        json result;  // the answer's result; null: look at `error` instead
        std::string error = {};
    };
    // Rows run in order and depend on it: the delete rows remove links that the stat row after
    // them must no longer find.
    const Row rows[] = {
        {"reading through a link out of the folder is refused", "readFile", {{"path", "out"}}, nullptr,
         "QV-PLUG-FILE-0006"},
        {"a link out of the folder goes, its target stays", "deleteFile", {{"path", "out"}}, json::object()},
        {"a link to a folder goes, the folder stays", "deleteFile", {{"path", "to-folder"}}, json::object()},
        {"a dangling link goes", "deleteFile", {{"path", "dangling"}}, json::object()},
        {"what the link led to is kept", "stat", {{"path", "folder"}}, nullptr, ""},
        {"a removed link is gone", "stat", {{"path", "out"}}, nullptr, "QV-PLUG-FILE-0008"},
        {"a 2^62 chunk sends the whole small file", "readFileInChunks",
         {{"path", "five.bin"}, {"chunkSize", std::int64_t{1} << 62}, {"encoding", "utf8"}}, {{"data", ""}}},
        {"a 2^62 byte chunk too", "readFileInChunks", {{"path", "five.bin"}, {"chunkSize", std::int64_t{1} << 62}},
         {{"data", ""}}},
        {"the largest chunk too", "readFileInChunks",
         {{"path", "five.bin"}, {"chunkSize", std::numeric_limits<std::int64_t>::max()}}, {{"data", ""}}},
    };
    for (const Row& row : rows) {
        // send and waitForAnswer are used instead of call, because the chunk rows need the id to
        // gather their callbacks.
        const int id = program.send(std::string("Filesystem.") + row.method, inDocuments(row.options));
        const json answer = program.waitForAnswer(id);
        if (!row.result.is_null()) {
            EXPECT_EQ(answer["result"], row.result) << row.what << ": " << answer;
        } else if (!row.error.empty()) {
            EXPECT_EQ(answer["error"]["data"]["code"], row.error) << row.what << ": " << answer;
        } else {
            EXPECT_TRUE(answer.contains("result")) << row.what << ": " << answer;
        }
        // For chunk rows, the callbacks bearing this id are gathered. Each row's id is new, so
        // earlier rows' chunks are not counted.
        if (std::string(row.method) == "readFileInChunks") {
            std::vector<std::string> chunks;
            for (const auto& message : program.notifications()) {
                if (message.value("method", "") == "callback" && message["params"]["id"] == id) {
                    chunks.push_back(message["params"]["result"]["data"]);
                }
            }
            const bool text = row.options.contains("encoding");
            // A chunk size far above 5 bytes, up to the largest int64, sends the whole file as one
            // chunk. With "encoding" the chunk is the text; without it, the base64 of the bytes.
            EXPECT_EQ(chunks, std::vector<std::string>{text ? "12345" : "MTIzNDU="}) << row.what;
        }
    }
    // Deleting the links left what they pointed at: the outside file's content and the folder are
    // both unchanged.
    EXPECT_EQ(fileContent(outside), "not the app's");
    EXPECT_TRUE(fs::is_directory(documents / "folder"));

    // stat of a link that leads nowhere: a file, its uri without a folder's "/".
    fs::create_symlink(documents / "nothing", documents / "dangling");
    const json dangling = program.call("Filesystem.stat", inDocuments({{"path", "dangling"}}))["result"];
    EXPECT_EQ(dangling["type"], "file");
    // No trailing "/" appears, because a link that leads nowhere is reported as a file.
    EXPECT_EQ(dangling["uri"], documentsUri + "/dangling");
}

// Temporaries a killed run left: removed at the next start from the folders
// the program makes them in; a user's file of a like name stays.
class FilesystemLeftoversE2E : public DeviceRootTest {
protected:
    FilesystemLeftoversE2E() : DeviceRootTest("pellora-leftovers-") {}
    ProgramHarness& start() {
        program_.reset();
        program_ = std::make_unique<ProgramHarness>(ProgramHarness::Options{{}, std::nullopt, root_});
        return *program_;
    }
    // Makes the parent folders below device/ and writes "left", so a kept file can later be
    // checked by its content.
    void plant(const fs::path& relative) {
        fs::create_directories((root_ / "device" / relative).parent_path());
        std::ofstream(root_ / "device" / relative) << "left";
    }
};

TEST_F(FilesystemLeftoversE2E, AKilledRunsTemporariesAreSweptAtTheNextStart) {
    // A download killed part-way: its body lies in the temporary folder, never beside its destination.
    LocalHttpServer server;
    auto pacer = std::make_shared<BodyPacer>();
    // The body is 1000 bytes, but the pacer lets only what is released through, so the download
    // stalls part-way.
    server.route("/endless", LocalHttpServer::paced(std::string(1000, 'e'), pacer, true));
    ProgramHarness& first = start();
    first.call("Filesystem.addListener", {{"eventName", "progress"}});
    pacer->release(10);
    first.send("Filesystem.downloadFile", {{"url", server.url("/endless")}, {"path", "in/dl.bin"}, {"progress", true}});
    // The first progress event shows the download has begun writing before the checks and the
    // kill.
    first.waitForEvent("Filesystem", "progress");
    EXPECT_EQ(namesIn(documents() / "in"), std::vector<std::string>{});
    // Mid-download, the body's only trace is one entry in home/tmp, and nothing has appeared under
    // Documents/in.
    ASSERT_EQ(namesIn(root_ / "device/home/tmp").size(), 1u);
    // The program is ended without its own cleanup, leaving the staged body behind.
    first.killNow();

    // Each leftover has the ".pellora." prefix, a name, ".part-" and a six-character tag, and lies
    // in a folder where the program stages temporaries.
    const char* leftovers[] = {
        "home/tmp/.pellora.w.txt.part-Ab12Cd",
        "home/Library/Preferences/.pellora.UserDefaults.json.part-Xy34Zw",
        "system/keychain/.pellora.items.part-Kc56Ab",
        "system/cookies/.pellora.cookies.txt.part-Ck78Cd",
        // Staged on a file system other than the temporary folder's.
        "home/.pellora.staging/.pellora.big.bin.part-St01Ab",
        "home/Library/Caches/.pellora.staging/.pellora.c.bin.part-St02Cd",
    };
    // Each kept file misses one of these: the prefix, the tag's length, or a folder where
    // temporaries are made.
    const char* kept[] = {
        "home/tmp/.w.txt.part-Ab12Cd",           // the user's, of another form
        "home/tmp/.pellora.w.txt.part-Ab12C",    // the user's, a tag too short
        "home/Library/Caches/.pellora.w.txt.part-Ab12Cd",  // no temporary is ever made there
        "home/Library/Preferences/notes.part-Xy34Zw",
    };
    for (const char* path : leftovers) plant(path);
    for (const char* path : kept) plant(path);

    // A new program on the same root_ sweeps the leftovers at start.
    ProgramHarness& second = start();
    const json listing = second.call("Filesystem.readdir", {{"path", ""}, {"directory", "TEMPORARY"}})["result"]["files"];
    std::vector<std::string> names;
    for (const auto& file : listing) names.push_back(file["name"]);
    std::sort(names.begin(), names.end());
    // Only the two kept files of home/tmp remain. The killed download's staged body, the one entry
    // there before the kill, is gone too.
    EXPECT_EQ(names, (std::vector<std::string>{".pellora.w.txt.part-Ab12C", ".w.txt.part-Ab12Cd"}));
    for (const char* path : leftovers) EXPECT_FALSE(fs::exists(root_ / "device" / path)) << path;
    // The staging folders go along with what they held.
    EXPECT_FALSE(fs::exists(root_ / "device/home/.pellora.staging"));
    EXPECT_FALSE(fs::exists(root_ / "device/home/Library/Caches/.pellora.staging"));
    for (const char* path : kept) EXPECT_EQ(fileContent(root_ / "device" / path), "left") << path;
    // The killed download never put a partial file at its destination.
    EXPECT_EQ(namesIn(documents() / "in"), std::vector<std::string>{});
}

// With home/tmp and a sub-folder of Documents each a file system of its own,
// a download into the sub-folder stages at that file system's top: out of
// the listings, and swept at the next start after a kill.
TEST_F(FilesystemLeftoversE2E, AStagingFolderAtTheTopOfAFileSystemMountedBelowTheDataFoldersIsSwept) {
    // Skips when unshare or the private remount is refused.
    if (const std::string refused = enterOwnMountNamespace(); !refused.empty()) {
        GTEST_SKIP() << "mounting needs privileges this machine does not give: " << refused;
    }
    // sub must exist before a tmpfs can be mounted on it. That run ends cleanly before the mounts
    // change.
    ProgramHarness& made = start();
    ASSERT_TRUE(made.call("Filesystem.mkdir", {{"path", "sub"}, {"directory", "DOCUMENTS"}}).contains("result"));
    made.closeInput();
    ASSERT_EQ(made.waitForExit(), 0);
    const fs::path sub = documents() / "sub";
    // home/tmp and sub each become a tmpfs of their own, so neither shares a file system with
    // Documents or with the other. sub is unmounted first, since it is declared last.
    ScopedTmpfs temporary(root_ / "device/home/tmp");
    ScopedTmpfs mounted(sub);

    LocalHttpServer server;
    auto pacer = std::make_shared<BodyPacer>();
    server.route("/slow", LocalHttpServer::paced(std::string(1000, 's'), pacer, true));
    ProgramHarness& first = start();
    first.call("Filesystem.addListener", {{"eventName", "progress"}});
    pacer->release(10);
    first.send("Filesystem.downloadFile", {{"url", server.url("/slow")}, {"path", "sub/k.bin"}, {"progress", true}});
    first.waitForEvent("Filesystem", "progress");
    // Staging happens at the top of sub's file system, not in home/tmp, because rename(2) cannot
    // move a file between file systems.
    ASSERT_EQ(namesIn(sub), std::vector<std::string>{".pellora.staging"});
    ASSERT_EQ(namesIn(sub / ".pellora.staging").size(), 1u);
    // readdir leaves the staging folder out of the listing.
    EXPECT_EQ(listed(first, {{"path", "sub"}, {"directory", "DOCUMENTS"}}), std::vector<std::string>{});
    first.killNow();

    ProgramHarness& second = start();
    EXPECT_EQ(listed(second, {{"path", "sub"}, {"directory", "DOCUMENTS"}}), std::vector<std::string>{});
    // The second start removed the staging folder from sub entirely.
    EXPECT_EQ(namesIn(sub), std::vector<std::string>{});
    // The next download there stages and lands as the first would have.
    server.route("/file", LocalHttpServer::ok("downloaded"));
    const json landed = second.call("Filesystem.downloadFile", {{"url", server.url("/file")}, {"path", "sub/k.bin"}});
    // The body goes through sub's staging folder again and is renamed into place, with nothing
    // left beside it.
    EXPECT_EQ(landed["result"]["path"], "file://" + (sub / "k.bin").string()) << landed;
    EXPECT_EQ(fileContent(sub / "k.bin"), "downloaded");
    EXPECT_EQ(listed(second, {{"path", "sub"}, {"directory", "DOCUMENTS"}}), std::vector<std::string>{"k.bin"});
    // Closing the input lets the program end on its own, with exit status 0.
    second.closeInput();
    EXPECT_EQ(second.waitForExit(), 0);
}

}  // namespace
