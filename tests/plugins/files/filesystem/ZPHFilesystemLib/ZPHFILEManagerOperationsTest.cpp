// Directory and file operations of the library on real folders, and what a
// failing file system leaves behind.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <tuple>

#include "platform/foundation/FaultInjectingFileSystem.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEErrors.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEManager.h"
#include "tests/platform/foundation/MountedFileSystem.h"
#include "tests/plugins/files/filesystem/FilesystemTestSupport.h"

namespace fs = std::filesystem;

namespace {

// "ok", or the error's message (the library's, or the system's for errno failures).
template <class Operation>
std::string outcome(Operation operation) {
    // Catches every std::exception, so library errors and errno-based system errors are compared
    // only by message text; "ok" means nothing was thrown.
    try {
        operation();
        return "ok";
    } catch (const std::exception& error) {
        return localizedDescription(error);
    }
}

// Exact library messages; the tables compare whole strings, so any change in the library's wording
// fails these tests.
const std::string kMissingParent = "Parent folder doesn't exist.";
const std::string kExists = "The directory you are trying to create already exists.";
const std::string kNotEmpty = "Directory is not empty.";

// Wraps text to be written in the given encoding, UTF-8 by default. The bytes helper below wraps
// raw bytes unchanged, and asBytes and asUtf8 choose how reads return content.
ZPHFILEEncodingValueMapper text(std::string value, ZPHFILEStringEncoding encoding = ZPHFILEStringEncoding::utf8) {
    return ZPHFILEEncodingValueMapper::string(encoding, std::move(value));
}
ZPHFILEEncodingValueMapper bytes(const std::string& value) {
    return ZPHFILEEncodingValueMapper::byteBuffer(ZPHFILEBytes(value.begin(), value.end()));
}
const auto asBytes = ZPHFILEEncoding::byteBuffer();
const auto asUtf8 = ZPHFILEEncoding::string(ZPHFILEStringEncoding::utf8);

class OperationsTest : public AppFoldersTest {
protected:
    // Builds the library's not-found message for a path; it depends on documents(), so it lives in
    // the fixture.
    std::string fileNotFound(const fs::path& path) const { return "Can't find file at path '" + path.string() + "'."; }
    // Offset and length go straight to readFileRange. The defaults of 0 and -1 read from the start
    // to the end.
    std::string readText(const fs::path& path, std::int64_t offset = 0, std::int64_t length = -1) const {
        return manager.readFileRange(urlOf(path), asUtf8, offset, length).text()->value;
    }

    ZPHFILEManager manager;
};

// The rows run in order and share state: "mkdir again" relies on the row before it having made
// a/b, and the last row removes "a" together with its contents.
TEST_F(OperationsTest, CreatingAndRemovingFolders) {
    const fs::path a = documents() / "a";
    put(documents() / "file", "x");
    put(documents() / "full/.hidden", "x");
    fs::create_directory(documents() / "empty");
    // This is the program's staging folder, so removing "staged" without the recursive flag still
    // succeeds, while a user's hidden file in "full" blocks removal.
    fs::create_directories(documents() / "staged/.pellora.staging");  // the program's, not the user's
    struct Case {
        const char* what;
        std::function<void()> operation;
        std::string result;
    } cases[] = {
        {"mkdir under a missing parent", [&] { manager.createDirectory(urlOf(a / "b"), false); }, kMissingParent},
        {"mkdir with parents", [&] { manager.createDirectory(urlOf(a / "b"), true); }, "ok"},
        {"mkdir again", [&] { manager.createDirectory(urlOf(a / "b"), true); }, kExists},
        {"mkdir on a file", [&] { manager.createDirectory(urlOf(documents() / "file"), false); }, kExists},
        {"rmdir a missing one", [&] { manager.removeDirectory(urlOf(a / "c"), false); }, fileNotFound(a / "c")},
        {"rmdir one with a hidden entry", [&] { manager.removeDirectory(urlOf(documents() / "full"), false); }, kNotEmpty},
        {"rmdir an empty one", [&] { manager.removeDirectory(urlOf(documents() / "empty", true), false); }, "ok"},
        {"rmdir one holding a staging folder", [&] { manager.removeDirectory(urlOf(documents() / "staged"), false); },
         "ok"},
        {"rmdir a file without the flag", [&] { manager.removeDirectory(urlOf(documents() / "file"), false); },
         "Not a directory"},
        {"rmdir with its contents", [&] { manager.removeDirectory(urlOf(a, true), true); }, "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.operation), c.result) << c.what;
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(documents() / "empty"));
    EXPECT_FALSE(fs::exists(documents() / "staged"));
}

// The listing keeps hidden entries and skips only the staging folder. A link whose target is
// missing reports as a file, and a folder's URL ends in "/".
TEST_F(OperationsTest, ListingGivesEveryEntryButAStagingFolderAndADanglingLinkIsAFile) {
    put(documents() / ".hidden", "x");
    fs::create_directory(documents() / "folder");
    fs::create_symlink(documents() / "gone", documents() / "dangling");
    fs::create_directory(documents() / ".pellora.staging");
    auto entries = manager.listDirectory(urlOf(documents(), true));
    std::map<std::string, ZPHFILEItemType> types;
    // Keys are the URL text, so the listing's order does not matter.
    for (const Url& entry : entries) types[entry.absoluteString()] = manager.itemAttributes(entry).type;
    const std::string base = "file://" + documents().string();
    EXPECT_EQ(types, (std::map<std::string, ZPHFILEItemType>{{base + "/.hidden", ZPHFILEItemType::file},
                                                              {base + "/dangling", ZPHFILEItemType::file},
                                                              {base + "/folder/", ZPHFILEItemType::directory}}));
    EXPECT_EQ(outcome([&] { manager.listDirectory(urlOf(documents() / "none")); }),
              fileNotFound(documents() / "none"));
}

TEST_F(OperationsTest, ReadingWholeFilesAndRanges) {
    put(documents() / "digits", "0123456789");
    EXPECT_EQ(readText(documents() / "digits"), "0123456789");
    // A length of 0 reads the whole file, like -1.
    EXPECT_EQ(readText(documents() / "digits", 0, 0), "0123456789");
    EXPECT_EQ(readText(documents() / "digits", 3, 4), "3456");
    // A range past the end is cut to the bytes that exist: from offset 8, ten bytes hold only
    // "89".
    EXPECT_EQ(readText(documents() / "digits", 8, 100), "89");
    // An offset at or beyond the end gives empty text, not an error.
    EXPECT_EQ(readText(documents() / "digits", 10, -1), "");
    EXPECT_EQ(readText(documents() / "digits", 50, 2), "");
    EXPECT_EQ(*manager.readEntireFile(urlOf(documents() / "digits"), asBytes).bytes(),
              *bytes("0123456789").bytes());
    put(documents() / "latin1", "caf\xE9");
    // For the same bad byte, a whole-file read reports the system's message, while a range read
    // reports the library's decode message.
    EXPECT_EQ(outcome([&] { readText(documents() / "latin1"); }), "Invalid or incomplete multibyte or wide character");
    EXPECT_EQ(outcome([&] { readText(documents() / "latin1", 0, 10); }), "Can't decode data using encoding .utf8.");
    EXPECT_EQ(outcome([&] { readText(documents() / "none"); }), fileNotFound(documents() / "none"));
}

TEST_F(OperationsTest, WritingAndAppendingText) {
    const fs::path notes = documents() / "notes.txt";
    const auto utf16 = ZPHFILEStringEncoding::utf16;
    // The UTF-8 input "h\xC3\xA9" is stored as the mark FF FE followed by h 00 E9 00, which is
    // little-endian UTF-16.
    manager.saveFile(urlOf(notes), text("h\xC3\xA9", utf16), false);
    EXPECT_EQ(contentOf(notes), std::string("\xFF\xFEh\0\xE9\0", 6));
    manager.appendToFile(urlOf(notes), text("!", utf16), false);
    EXPECT_EQ(contentOf(notes), std::string("\xFF\xFEh\0\xE9\0!\0", 8));  // no second mark
    EXPECT_EQ(manager.readEntireFile(urlOf(notes), ZPHFILEEncoding::string(utf16)).text()->value, "h\xC3\xA9!");
    // An empty file gets the mark with the first text.
    put(documents() / "empty.txt", "");
    // The mark is added only when the file is empty, so appending to a file that already starts
    // with one adds no second mark.
    manager.appendToFile(urlOf(documents() / "empty.txt"), text("a", utf16), false);
    EXPECT_EQ(contentOf(documents() / "empty.txt"), std::string("\xFF\xFE" "a\0", 4));
    // A trailing "/" (a missing name without extension resolves so) is no folder.
    manager.saveFile(*Url::parse(urlOf(documents() / "README").absoluteString() + "/"), text("read me"), false);
    EXPECT_EQ(contentOf(documents() / "README"), "read me");
    manager.appendToFile(urlOf(documents() / "README"), bytes(" twice"), false);
    EXPECT_EQ(contentOf(documents() / "README"), "read me twice");
}

TEST_F(OperationsTest, WritingRefusesWhatItCannotPutInPlace) {
    const fs::path deep = documents() / "a/b/c.txt";
    EXPECT_EQ(outcome([&] { manager.saveFile(urlOf(deep), text("x"), false); }), kMissingParent);
    EXPECT_EQ(outcome([&] { manager.appendToFile(urlOf(deep), text("x"), false); }), kMissingParent);
    // With the flag set, appending creates the missing a/b folders and then the file.
    EXPECT_EQ(outcome([&] { manager.appendToFile(urlOf(deep), text("x"), true); }), "ok");
    EXPECT_EQ(contentOf(deep), "x");
    const auto ascii = ZPHFILEStringEncoding::ascii;
    // Text that ASCII can't hold fails before anything is written: save reports the system's
    // message and append the library's, and the file keeps "x".
    EXPECT_EQ(outcome([&] { manager.saveFile(urlOf(deep), text("caf\xC3\xA9", ascii), false); }),
              "Invalid or incomplete multibyte or wide character");
    EXPECT_EQ(outcome([&] { manager.appendToFile(urlOf(deep), text("caf\xC3\xA9", ascii), false); }),
              "Can't decode data using encoding .ascii.");
    EXPECT_EQ(contentOf(deep), "x");
    fs::create_directory(documents() / "folder");
    // Saving onto a folder fails and leaves the folder in place.
    EXPECT_EQ(outcome([&] { manager.saveFile(urlOf(documents() / "folder"), text("x"), false); }), "Is a directory");
    EXPECT_TRUE(fs::is_directory(documents() / "folder"));
}

TEST_F(OperationsTest, RemovingFiles) {
    put(documents() / "file", "x");
    put(documents() / "folder/inner", "x");
    fs::create_symlink(documents() / "gone", documents() / "dangling");
    for (const char* name : {"file", "folder", "dangling"}) {
        EXPECT_EQ(outcome([&] { manager.removeFile(urlOf(documents() / name)); }), "ok") << name;
        // symlink_status is used so that a dangling link still counts as present until it is
        // removed.
        EXPECT_FALSE(fs::exists(fs::symlink_status(documents() / name))) << name;
    }
    // A second removal of the same name reports it as not found.
    EXPECT_EQ(outcome([&] { manager.removeFile(urlOf(documents() / "file")); }), fileNotFound(documents() / "file"));
}

// One table row; the setup receives the Documents path because the table is built outside the
// fixture.
struct MoveCase {
    const char* what;
    std::function<void(const fs::path&)> setUp;  // in Documents
    const char* from;
    const char* to;
    std::string result;  // "ok" or the message; "missing" stands for the source's fileNotFound
    std::map<std::string, std::string> after;  // name -> content ("<dir>" for a folder, "" for none)
};

// Each parameter pairs a mode, true for rename and false for copy, with a row. Most rows appear
// once per mode.
class MoveTest : public OperationsTest, public ::testing::WithParamInterface<std::tuple<bool, MoveCase>> {};

TEST_P(MoveTest, RenamesAndCopies) {
    const auto& [renaming, c] = GetParam();
    c.setUp(documents());
    const Url from = urlOf(documents() / c.from);
    const Url to = urlOf(documents() / c.to);
    std::string result = outcome([&] {
        if (renaming) manager.renameItem(from, to);
        else manager.copyItem(from, to);
    });
    // "missing" is replaced here because the expected message needs the fixture's documents().
    EXPECT_EQ(result, c.result == "missing" ? fileNotFound(documents() / c.from) : c.result);
    for (const auto& [name, content] : c.after) {
        const fs::path path = documents() / name;
        if (content == "<dir>") EXPECT_TRUE(fs::is_directory(path)) << name;
        else if (content.empty()) EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << name;
        else EXPECT_EQ(contentOf(path), content) << name;
    }
    // Nothing is left beside the destination, nor in the folder copies are staged in.
    for (const fs::path& folder : {documents(), container->temporaryFolder()}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
        }
    }
}

// After a rename the source is expected absent ("" in the after map), and after a copy it keeps
// its content.
std::string movedOrCopied(bool renaming, const std::string& content) { return renaming ? "" : content; }

using SetUp = std::function<void(const fs::path&)>;

// Creates parent folders first, so names such as "d/x" work.
SetUp file(const char* name, const char* content) {
    return [=](const fs::path& d) {
        fs::create_directories((d / name).parent_path());
        std::ofstream(d / name, std::ios::binary) << content;
    };
}
SetUp both(SetUp a, SetUp b) {
    return [=](const fs::path& d) {
        a(d);
        b(d);
    };
}
SetUp folder(const char* name) {
    return [=](const fs::path& d) { fs::create_directories(d / name); };
}
// The link target is resolved in Documents and need not exist.
SetUp link(const char* name, const char* target) {
    return [=](const fs::path& d) { fs::create_symlink(d / target, d / name); };
}

std::vector<std::tuple<bool, MoveCase>> moveCases() {
    std::vector<std::tuple<bool, MoveCase>> cases;
    for (bool renaming : {true, false}) {
        cases.push_back({renaming, {"to a new name", file("a", "A"), "a", "b", "ok",
                                    {{"a", movedOrCopied(renaming, "A")}, {"b", "A"}}}});
        cases.push_back({renaming, {"over a file", both(file("a", "A"), file("b", "B")), "a", "b", "ok",
                                    {{"a", movedOrCopied(renaming, "A")}, {"b", "A"}}}});
        cases.push_back({renaming, {"from a missing source", file("b", "B"), "a", "b", "missing", {{"b", "B"}}}});
        cases.push_back({renaming, {"onto itself", file("a", "A"), "a", "a", "ok", {{"a", "A"}}}});
        // Moving or copying a file onto a link to itself succeeds and leaves the file's content
        // intact.
        cases.push_back({renaming, {"onto a link to itself", both(file("a", "A"), link("l", "a")), "a", "l", "ok",
                                    {{"a", "A"}}}});
        cases.push_back({renaming, {"a link onto its file", both(file("a", "A"), link("l", "a")), "l", "a", "ok",
                                    {{"a", "A"}}}});
        // A non-empty folder at the destination is not replaced, in either mode.
        cases.push_back({renaming, {"onto a folder", both(file("a", "A"), folder("d/inner")), "a", "d", "File exists",
                                    {{"a", "A"}, {"d/inner", "<dir>"}}}});
        // A folder replaces a plain file at the destination, so "b" becomes a folder holding "x".
        cases.push_back({renaming, {"a folder over a file", both(file("d/x", "X"), file("b", "B")), "d", "b", "ok",
                                    {{"b/x", "X"}, {"d/x", movedOrCopied(renaming, "X")}}}});
    }
    // Moving or copying a folder into its own subfolder is refused, and no partial destination is
    // left; these rows are added once per mode, outside the loop.
    cases.push_back({false, {"a folder into itself", file("d/x", "X"), "d", "d/copy", "Invalid argument",
                             {{"d/x", "X"}, {"d/copy", ""}}}});
    cases.push_back({true, {"a folder into itself", file("d/x", "X"), "d", "d/moved", "Invalid argument",
                            {{"d/x", "X"}, {"d/moved", ""}}}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, MoveTest, ::testing::ValuesIn(moveCases()), [](const auto& info) {
    // GoogleTest parameter names allow only letters, digits and underscores, so every other
    // character of the description becomes '_'.
    std::string name = std::string(std::get<0>(info.param) ? "Rename_" : "Copy_") + std::get<1>(info.param).what;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
});

// MARK: - A failing file system

class FailingFileSystemTest : public OperationsTest {
protected:
    // The test and the failing manager share this injector, so faults injected in a test apply to
    // failing's next calls, while the inherited manager is unaffected.
    std::shared_ptr<FaultInjectingFileSystem> faults = std::make_shared<FaultInjectingFileSystem>();
    ZPHFILEManager failing{faults};
};

TEST_F(FailingFileSystemTest, AFailedWriteLeavesTheOldFile) {
    const fs::path notes = documents() / "notes.txt";
    put(notes, "old contents");
    // A failure at each step of saving (writing, syncing, renaming into place) must leave the old
    // content and no extra entry.
    for (FileOperation step : {FileOperation::write, FileOperation::sync, FileOperation::rename}) {
        faults->inject(FileFault(step, ENOSPC));
        EXPECT_EQ(outcome([&] { failing.saveFile(urlOf(notes), text("new"), false); }), "No space left on device")
            << fileOperationName(step);
        // Clearing after each step stops an unconsumed fault from reaching the next step or the
        // final save.
        faults->clearFaults();
        EXPECT_EQ(contentOf(notes), "old contents") << fileOperationName(step);
        // Exactly one entry, notes.txt itself, so nothing staged was left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(documents()), fs::directory_iterator()), 1);
    }
    failing.saveFile(urlOf(notes), text("new"), false);
    EXPECT_EQ(contentOf(notes), "new");
}

TEST_F(FailingFileSystemTest, AFailedAppendLeavesTheFileAsLongAsItWas) {
    const fs::path notes = documents() / "notes.txt";
    put(notes, "kept");
    faults->inject(FileFault(FileOperation::write, ENOSPC));
    EXPECT_EQ(outcome([&] { failing.appendToFile(urlOf(notes), text(" more"), false); }), "No space left on device");
    EXPECT_EQ(contentOf(notes), "kept");
}

// A rename that fails with EXDEV falls back to copying and then removing the source.
TEST_F(FailingFileSystemTest, AMoveAcrossFileSystemsCopiesThenRemovesTheSource) {
    put(documents() / "d/x", "X");
    put(documents() / "b", "B");
    faults->inject(FileFault(FileOperation::rename, EXDEV));
    EXPECT_EQ(outcome([&] { failing.renameItem(urlOf(documents() / "d"), urlOf(documents() / "e")); }), "ok");
    EXPECT_EQ(contentOf(documents() / "e/x"), "X");
    EXPECT_FALSE(fs::exists(documents() / "d"));
    // A failed copy leaves the source and the old destination.
    faults->inject(FileFault(FileOperation::rename, EXDEV));
    faults->inject(FileFault(FileOperation::copy, ENOSPC));
    EXPECT_EQ(outcome([&] { failing.renameItem(urlOf(documents() / "e/x"), urlOf(documents() / "b")); }),
              "No space left on device");
    EXPECT_EQ(contentOf(documents() / "e/x"), "X");
    EXPECT_EQ(contentOf(documents() / "b"), "B");
}

TEST_F(OperationsTest, WithTheTemporaryFolderOnAFullFileSystemOfItsOwnWritesStageOnTheTargets) {
    const fs::path tmp = container->temporaryFolder();
    // The temporary folder is its own mount here, and every write under it fails with ENOSPC; the
    // trailing "/" limits the fault to paths inside that folder.
    auto files = std::make_shared<FaultInjectingFileSystem>(std::make_shared<MountedFileSystem>(std::vector{tmp}));
    files->inject(FileFault(FileOperation::write, ENOSPC).andLaterCalls().onPathsContaining(tmp.string() + "/"));
    const ZPHFILEManager onTwoFileSystems(files);
    put(tmp / "t.txt", "T");

    // Saving, copying within Documents and moving out of the temporary folder all succeed, so none
    // of them stages its data in the temporary folder.
    EXPECT_EQ(outcome([&] { onTwoFileSystems.saveFile(urlOf(documents() / "big.bin"), bytes("B"), false); }), "ok");
    EXPECT_EQ(outcome([&] { onTwoFileSystems.copyItem(urlOf(documents() / "big.bin"), urlOf(documents() / "c.bin")); }),
              "ok");
    EXPECT_EQ(outcome([&] { onTwoFileSystems.renameItem(urlOf(tmp / "t.txt"), urlOf(documents() / "t.txt")); }), "ok");
    EXPECT_EQ(contentOf(documents() / "big.bin"), "B");
    EXPECT_EQ(contentOf(documents() / "c.bin"), "B");
    EXPECT_EQ(contentOf(documents() / "t.txt"), "T");
    EXPECT_FALSE(fs::exists(tmp / "t.txt"));
    // Staged in a folder of the program's own on the target's file system, never beside the target.
    EXPECT_TRUE(fs::is_empty(container->homeFolder() / ".pellora.staging"));
    for (const auto& entry : fs::directory_iterator(documents())) {
        EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
    }
    // A write into the temporary folder itself still needs its space.
    EXPECT_EQ(outcome([&] { onTwoFileSystems.saveFile(urlOf(tmp / "x"), bytes("X"), false); }), "No space left on device");
}

}  // namespace
