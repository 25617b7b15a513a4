// The filesystem plugin through its methods, as the runtime calls them.
#include "plugins/files/filesystem/FilesystemPlugin.h"

#include <gtest/gtest.h>

#include "platform/foundation/Base64.h"
#include "plugins/files/filesystem/FilesystemOperationExecutor.h"
#include "tests/plugins/files/filesystem/FilesystemTestSupport.h"
#include "tests/support/BridgeTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Each test gets fresh app folders, current for its duration, plus a plugin already loaded on a
// test host.
class FilesystemPluginTest : public AppFoldersTest {
protected:
    // The base SetUp must run first: it creates the folders and makes the container current before
    // the plugin loads.
    void SetUp() override {
        AppFoldersTest::SetUp();
        plugin.load();
    }

    // Every answer of one call, made as the runtime makes it.
    std::vector<BridgeCallAnswer> answers(const std::string& method, BridgeObject options = {}) {
        // makeCall returns the call handed to the plugin and a sink that records every answer
        // given on it.
        auto [call, sink] = host.makeCall(method, std::move(options));
        // Methods published as callbacks must have their call kept open, as the runtime does, so
        // they can answer more than once. readFileInChunks is the only such method.
        for (const auto& entry : plugin.pluginMethods) {
            if (entry.name == method && entry.returnType == MethodReturnKind::callback) call->setKeepOpen(true);
        }
        // invokeMethod is expected to return true for every published name.
        EXPECT_TRUE(plugin.invokeMethod(method, call));
        // Even the chunked read must have finished its call by the time invokeMethod returns, so
        // all answers are already in the sink here.
        EXPECT_TRUE(call->isFinished()) << method << " left its call open";
        return sink->answers();
    }
    // For single-answer methods: exactly one answer is expected, and an empty default answer is
    // returned when there is none so the test does not index past the end.
    BridgeCallAnswer answer(const std::string& method, BridgeObject options = {}) {
        auto all = answers(method, std::move(options));
        EXPECT_EQ(all.size(), 1u) << method;
        return all.empty() ? BridgeCallAnswer{} : all.back();
    }
    // The resolved data, or "<code>: <message>" of a rejection.
    std::string outcome(const std::string& method, BridgeObject options = {}) {
        auto result = answer(method, std::move(options));
        // A rejection without a code still yields ": message", since the missing code becomes an
        // empty string.
        if (result.kind == BridgeCallAnswer::Kind::rejected) return result.code.value_or("") + ": " + result.message;
        if (result.kind == BridgeCallAnswer::Kind::unimplemented) return "unimplemented";
        return result.data ? toJsonText(*result.data) : "resolved";
    }
    // Only string values are printed; any other value shows as "?", so numeric fields cannot be
    // compared through this text. Keys appear in the object's iteration order.
    static std::string toJsonText(const BridgeObject& object) {
        std::string text = "{";
        for (const auto& [key, value] : object) {
            if (text.size() > 1) text += ",";
            text += key + ":" + (value.getString() ? *value.getString() : "?");
        }
        return text + "}";
    }
    // A plain prefix with no percent-encoding, so the tests use paths without spaces or other
    // characters a URL would escape.
    std::string uri(const fs::path& path) const { return "file://" + path.string(); }

    // The host is declared before the plugin on purpose: members are initialised in declaration
    // order, and the plugin is built from host.host.get().
    TestHost host;
    FilesystemPlugin plugin{host.host.get(), "FilesystemPlugin", "Filesystem"};
};

// The published names and their order are part of what the runtime sees; the check inside the loop
// holds that readFileInChunks, and only it, is a callback method.
TEST_F(FilesystemPluginTest, PublishesItsFifteenMethodsInOrder) {
    const auto exported = plugin.exportedPlugin();
    EXPECT_EQ(exported.identifier, "FilesystemPlugin");
    EXPECT_EQ(exported.jsName, "Filesystem");
    std::vector<std::string> names;
    for (const auto& entry : exported.pluginMethods) {
        names.push_back(entry.name);
        EXPECT_EQ(entry.returnType == MethodReturnKind::callback, entry.name == "readFileInChunks") << entry.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"readFile", "readFileInChunks", "writeFile", "appendFile", "deleteFile",
                                               "mkdir", "rmdir", "readdir", "getUri", "stat", "rename", "copy",
                                               "checkPermissions", "requestPermissions", "downloadFile"}));
}

// encodingOption and searchPathOption read straight from a BridgeCall. A missing or non-string
// encoding means raw bytes. Any unknown name, including the wrong case "UTF16" and "latin1", falls
// back to UTF-8. A missing or empty directory means a raw search path, where "path" must be a full
// URL.
TEST_F(FilesystemPluginTest, ReadsTheEncodingAndFolderOptions) {
    // The call is never answered here, so no sink is attached.
    auto read = [&](BridgeObject options) { return BridgeCall("1", "readFile", std::move(options), nullptr); };
    const auto utf8 = ZPHFILEEncoding::string(ZPHFILEStringEncoding::utf8);
    EXPECT_EQ(encodingOption(read({})), ZPHFILEEncoding::byteBuffer());
    EXPECT_EQ(encodingOption(read({{"encoding", 8}})), ZPHFILEEncoding::byteBuffer());
    EXPECT_EQ(encodingOption(read({{"encoding", "ascii"}})), ZPHFILEEncoding::string(ZPHFILEStringEncoding::ascii));
    EXPECT_EQ(encodingOption(read({{"encoding", "utf16"}})), ZPHFILEEncoding::string(ZPHFILEStringEncoding::utf16));
    EXPECT_EQ(encodingOption(read({{"encoding", "UTF16"}})), utf8);
    EXPECT_EQ(encodingOption(read({{"encoding", "latin1"}})), utf8);

    using Type = ZPHFILEDirectoryType;
    const auto raw = ZPHFILESearchPath::raw();
    auto in = [](Type type) { return ZPHFILESearchPath::directory(type); };
    EXPECT_EQ(searchPathOption(read({})), raw);
    EXPECT_EQ(searchPathOption(read({{"directory", ""}})), raw);
    EXPECT_EQ(searchPathOption(read({{"directory", "CACHE"}})), in(Type::cache));
    EXPECT_EQ(searchPathOption(read({{"directory", "EXTERNAL_STORAGE"}})), in(Type::document));
    EXPECT_EQ(searchPathOption(read({{"directory", "LIBRARY_NO_CLOUD"}})), in(Type::notSyncedLibrary));
    EXPECT_EQ(searchPathOption(read({{"directory", "documents"}})), in(Type::document));
    // "toDirectory" falls back to the "directory" search path, also for a name outside the table.
    EXPECT_EQ(searchPathOption(read({}), in(Type::cache)), in(Type::cache));
    EXPECT_EQ(searchPathOption(read({{"toDirectory", "elsewhere"}}), in(Type::cache)), in(Type::cache));
    EXPECT_EQ(searchPathOption(read({{"toDirectory", "TEMPORARY"}}), raw), in(Type::temporary));
}

// Each row lacks a required option or gives it the wrong type, such as chunkSize as a string or
// appendFile data as a number. All of them must be rejected with 0005 naming the method, not with
// a path or I/O error.
TEST_F(FilesystemPluginTest, MissingOptionsAreRejectedNamingTheMethod) {
    const std::pair<std::string, BridgeObject> calls[] = {
        {"readFile", {{"directory", "DATA"}}},
        {"readFileInChunks", {{"path", "a"}, {"directory", "DATA"}}},
        {"readFileInChunks", {{"path", "a"}, {"chunkSize", "12"}}},
        {"writeFile", {{"path", "a"}, {"directory", "DATA"}}},
        {"writeFile", {{"data", "not base64!"}}},  // before "path" is looked at
        {"appendFile", {{"path", "a"}, {"data", 12}}},
        {"stat", {}},
        {"copy", {{"from", "a"}, {"directory", "DATA"}}},
        {"rename", {{"to", "a"}}},
    };
    for (const auto& [method, options] : calls) {
        EXPECT_EQ(outcome(method, options), "QV-PLUG-FILE-0005: The '" + method + "' input parameters aren't valid.");
    }
}

// Empty paths, relative paths without a directory, "..", URLs outside the container, and a symlink
// whose target leaves the folder must all end as 0006 before any read is tried.
TEST_F(FilesystemPluginTest, PathsOutsideTheirFolderAreRejected) {
    // Resolving the link is what has to catch this: textually, "outside/passwd" stays inside the
    // documents folder.
    fs::create_symlink("/etc", documents() / "outside");
    const std::pair<BridgeObject, std::string> calls[] = {
        {{{"path", ""}}, "Invalid path."},
        {{{"path", "notes.txt"}}, "Invalid 'notes.txt' path."},
        {{{"path", "../../x"}, {"directory", "DATA"}}, "Invalid '../../x' path."},
        {{{"path", "file:///etc/passwd"}}, "Invalid 'file:///etc/passwd' path."},
        {{{"path", "outside/passwd"}, {"directory", "DATA"}}, "Invalid 'outside/passwd' path."},
    };
    for (const auto& [options, message] : calls) EXPECT_EQ(outcome("readFile", options), "QV-PLUG-FILE-0006: " + message);
}

// An empty path, ".", or the URL of an app folder names the folder itself. Removing or renaming it
// must be refused as an invalid path, either as the source or, in the last row, as the
// destination.
TEST_F(FilesystemPluginTest, AppFoldersThemselvesAreNeitherRemovedNorMoved) {
    put(documents() / "keep.txt", "x");
    fs::create_directory(documents() / "sub");
    const std::pair<std::string, BridgeObject> calls[] = {
        {"rmdir", {{"path", ""}, {"directory", "DATA"}, {"recursive", true}}},
        {"rmdir", {{"path", "."}, {"directory", "DATA"}, {"recursive", true}}},
        {"rmdir", {{"path", uri(container->cachesFolder())}, {"recursive", true}}},
        {"deleteFile", {{"path", ""}, {"directory", "LIBRARY"}}},
        {"rename", {{"from", ""}, {"to", "moved"}, {"directory", "DATA"}, {"toDirectory", "CACHE"}}},
        {"rename", {{"from", "sub"}, {"to", ""}, {"directory", "DATA"}, {"toDirectory", "TEMPORARY"}}},
    };
    for (const auto& [method, options] : calls) {
        // The first 26 characters are the code plus "Invalid", so each row only has to prove it
        // was refused as a path.
        EXPECT_EQ(outcome(method, options).substr(0, 26), "QV-PLUG-FILE-0006: Invalid") << method;
    }
    // Nothing must have been touched by the refused calls.
    EXPECT_EQ(contentOf(documents() / "keep.txt"), "x");
    EXPECT_TRUE(fs::is_directory(container->cachesFolder()));
    EXPECT_TRUE(fs::is_directory(container->temporaryFolder()));
}

// Names of the program's own temporaries, staging and moving folders and database logs are refused
// as targets. The refusal holds whether they are reached by relative path, URL, symlink, a parent
// in a nested path, or the destination of copy and rename.
TEST_F(FilesystemPluginTest, NamesKeptForTheProgramsTemporariesAreNoTargets) {
    const std::string temporary = ".pellora.notes.txt.part-Ab12Cd";
    put(container->temporaryFolder() / "source.txt", "s");
    fs::create_directory(documents() / "sub");
    // A link whose target is a reserved temporary name; the target does not exist, so only the
    // name it points to can be what causes the refusal.
    fs::create_symlink(container->temporaryFolder() / temporary, documents() / "alias.txt");
    const BridgeObject text{{"data", "x"}, {"encoding", "utf8"}, {"recursive", true}};
    // Adds the row's own keys to the shared text options; no row repeats a key that is already in
    // text.
    const auto with = [](BridgeObject options, BridgeObject more) {
        options.insert(more.begin(), more.end());
        return options;
    };
    const std::pair<std::string, BridgeObject> refused[] = {
        {"writeFile", with(text, {{"path", temporary}, {"directory", "TEMPORARY"}})},
        {"writeFile", with(text, {{"path", uri(container->temporaryFolder() / temporary)}})},
        {"writeFile", with(text, {{"path", ".pellora.staging/x.txt"}, {"directory", "DATA"}})},
        {"writeFile", with(text, {{"path", "alias.txt"}, {"directory", "DATA"}})},  // a link to one
        {"appendFile", with(text, {{"path", "sub/" + temporary}, {"directory", "DATA"}})},
        {"mkdir", {{"path", ".pellora.staging"}, {"directory", "CACHE"}}},
        {"mkdir", {{"path", ".pellora.db.moving"}, {"directory", "LIBRARY"}}},  // a database folder's move
        {"writeFile", with(text, {{"path", "backup-notesSQLite.db-wal"}, {"directory", "DATA"}})},  // a backup's log
        {"mkdir", {{"path", temporary + "/inner"}, {"directory", "DATA"}, {"recursive", true}}},
        {"copy", {{"from", "source.txt"}, {"to", temporary}, {"directory", "TEMPORARY"}}},
        {"rename", {{"from", "source.txt"}, {"to", "sub/" + temporary}, {"directory", "TEMPORARY"}, {"toDirectory", "DATA"}}},
    };
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        const auto& [method, options] = refused[i];
        // The row index is printed because several rows share a method.
        EXPECT_EQ(outcome(method, options).substr(0, 26), "QV-PLUG-FILE-0006: Invalid") << method << " (row " << i << ")";
    }
    // The refused calls created nothing, and the refused copy and rename left their source in
    // place.
    EXPECT_FALSE(fs::exists(container->temporaryFolder() / temporary));
    EXPECT_FALSE(fs::exists(documents() / ".pellora.staging"));
    EXPECT_EQ(contentOf(container->temporaryFolder() / "source.txt"), "s");
    // Names that only look alike are the web application's to use.
    EXPECT_EQ(outcome("writeFile", with(text, {{"path", ".pellora.notes.txt.part-Ab12C"}, {"directory", "DATA"}})).substr(0, 5),
              "{uri:");
}

// Without an encoding, data is Base64 and is decoded, optionally behind a data: URL prefix. With
// an encoding, it is written as text verbatim, so "aGVsbG8=" lands literally. writeFile answers
// the file's URI; appendFile answers nothing.
TEST_F(FilesystemPluginTest, WritesBase64OrTextAndAnswersTheUri) {
    const fs::path file = documents() / "hello";
    const std::string hello = uri(file) + "/";  // a missing name without extension resolves as a folder URL
    EXPECT_EQ(outcome("writeFile", {{"path", "hello"}, {"directory", "DATA"}, {"data", "aGVsbG8="}}),
              "{uri:" + hello + "}");
    EXPECT_EQ(contentOf(file), "hello");
    // The file exists now, so its URI carries no trailing slash, unlike the first write.
    EXPECT_EQ(outcome("writeFile", {{"path", "hello"}, {"directory", "DATA"}, {"data", "aGVsbG8="}, {"encoding", "utf8"}}),
              "{uri:" + uri(file) + "}");
    EXPECT_EQ(contentOf(file), "aGVsbG8=");
    EXPECT_EQ(outcome("writeFile",
                      {{"path", "hello"}, {"directory", "DATA"}, {"data", "data:text/plain;base64,aGk="}}),
              "{uri:" + uri(file) + "}");
    EXPECT_EQ(contentOf(file), "hi");
    // "latin1" is not a known encoding and is treated as UTF-8 text, so "!" is appended as is.
    EXPECT_EQ(outcome("appendFile", {{"path", "hello"}, {"directory", "DATA"}, {"data", "!"}, {"encoding", "latin1"}}),
              "resolved");
    EXPECT_EQ(contentOf(file), "hi!");
    // Without recursive, a write into a missing folder is refused with 0011, not created.
    EXPECT_EQ(outcome("writeFile", {{"path", "a/b.txt"}, {"directory", "DATA"}, {"data", "x"}, {"encoding", "utf8"}}),
              "QV-PLUG-FILE-0011: Missing parent directory - possibly recursive=false was passed or parent directory "
              "creation failed.");
}

// A read with no encoding returns Base64; with an offset of 1 and UTF-8, "abc" becomes "bc". A
// byte that is not valid UTF-8 fails with the system's message as 0013. A missing file is 0008 and
// carries its URI.
TEST_F(FilesystemPluginTest, ReadsWholeFilesAndRanges) {
    put(documents() / "abc.bin", "abc");
    put(documents() / "latin1.txt", "caf\xE9");
    EXPECT_EQ(outcome("readFile", {{"path", "abc.bin"}, {"directory", "DATA"}}), "{data:YWJj}");
    EXPECT_EQ(outcome("readFile", {{"path", "abc.bin"}, {"directory", "DATA"}, {"offset", 1}, {"encoding", "utf8"}}),
              "{data:bc}");
    EXPECT_EQ(outcome("readFile", {{"path", "latin1.txt"}, {"directory", "DATA"}, {"encoding", "utf8"}}),
              "QV-PLUG-FILE-0013: 'readFile' failed with: Invalid or incomplete multibyte or wide character");
    EXPECT_EQ(outcome("readFile", {{"path", "none.txt"}, {"directory", "DATA"}}),
              "QV-PLUG-FILE-0008: 'readFile' failed because file at '" + uri(documents() / "none.txt") +
                  "' does not exist.");
}

// MARK: - Chunked reads

// The chunks' contents (Base64 decoded for bytes), checking the answer shapes.
std::vector<std::string> chunksOf(const std::vector<BridgeCallAnswer>& all, bool base64) {
    // Every answer must resolve, and only the last is final. The last carries empty data as the
    // end marker and is not returned. Each earlier answer must carry non-empty data.
    std::vector<std::string> chunks;
    EXPECT_FALSE(all.empty());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& answer = all[i];
        EXPECT_EQ(answer.kind, BridgeCallAnswer::Kind::resolved);
        EXPECT_EQ(answer.final, i + 1 == all.size());
        const std::string data = *answer.data->at("data").getString();
        if (i + 1 == all.size()) {
            EXPECT_EQ(data, "") << "the end marker";
            break;
        }
        EXPECT_FALSE(data.empty()) << "an empty chunk before the end";
        if (!base64) {
            chunks.push_back(data);
            continue;
        }
        // Each chunk must decode by itself, so the chunks are separate Base64 pieces, not one
        // string cut apart.
        auto bytes = base64Decode(data);
        EXPECT_TRUE(bytes) << data;
        chunks.emplace_back(bytes->begin(), bytes->end());
    }
    return chunks;
}

// 40 rounds of 0 to 6 'x' bytes plus 5 bytes of characters give 115 + 200 = 315 bytes, so
// boundaries land everywhere. In text mode each chunk holds whole characters. In byte mode the
// size goes through byteChunkSize, so 0 and -1 still read 3-byte chunks.
TEST_F(FilesystemPluginTest, ChunkedReadsCarryEveryCharacterWholeAtEverySize) {
    // A two-byte and a three-byte character at every position relative to a chunk boundary.
    std::string content;
    for (int i = 0; i < 40; ++i) content += std::string(i % 7, 'x') + "\xC3\xA9" + "\xE2\x82\xAC";
    put(documents() / "text.txt", content);
    for (std::int64_t chunkSize : {0, 1, -1, 3, 1024}) {
        for (bool asText : {false, true}) {
            BridgeObject options{{"path", "text.txt"}, {"directory", "DATA"}, {"chunkSize", chunkSize}};
            if (asText) options["encoding"] = "utf8";
            auto chunks = chunksOf(answers("readFileInChunks", options), !asText);
            std::string joined;
            for (const auto& chunk : chunks) joined += chunk;
            // In text mode a chunk size below 1 reads nothing, leaving only the end marker.
            const bool readsNothing = asText && chunkSize < 1;
            EXPECT_EQ(joined, readsNothing ? "" : content) << chunkSize << (asText ? " text" : " bytes");
            // Text chunks vary in length to keep characters whole, so only byte chunks are
            // measured.
            if (asText || chunks.empty()) continue;
            // Every byte chunk but the last has exactly byteChunkSize bytes. For example, a size
            // of 1 gives 3 and splits the 315 bytes into 105 chunks, while 1024 gives 1026 and
            // yields a single chunk.
            for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
                EXPECT_EQ(static_cast<std::int64_t>(chunks[i].size()), byteChunkSize(chunkSize)) << chunkSize;
            }
        }
    }
}

// A chunk size of 4 becomes 6, so the ten bytes go out as 6 and then 4 bytes, plus the end marker:
// three answers. A multiple of three encodes without padding in the middle, which is what lets
// each piece stand alone.
TEST_F(FilesystemPluginTest, ByteChunksAreWholeBase64Pieces) {
    put(documents() / "ten", "0123456789");
    auto all = answers("readFileInChunks", {{"path", "ten"}, {"directory", "DATA"}, {"chunkSize", 4}});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(*all[0].data->at("data").getString(), "MDEyMzQ1");
    EXPECT_EQ(*all[1].data->at("data").getString(), "Njc4OQ==");
    // A missing file is rejected once with 0008, not streamed.
    EXPECT_EQ(outcome("readFileInChunks", {{"path", "none"}, {"directory", "DATA"}, {"chunkSize", 4}}).substr(0, 18),
              "QV-PLUG-FILE-0008:");
    put(documents() / "bad.txt", "ok\xFF");
    // "ok" is delivered first. The 0xFF byte then ends the stream with a failure, which is the
    // final answer.
    all = answers("readFileInChunks", {{"path", "bad.txt"}, {"directory", "DATA"}, {"chunkSize", 2}, {"encoding", "utf8"}});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(*all[0].data->at("data").getString(), "ok");
    EXPECT_EQ(all[1].message, "'readFileInChunks' failed with: Can't encode data using encoding .utf8.");
    EXPECT_TRUE(all[1].final);
}

// The rows fit (asked / 3 + 1) * 3 with C++ division truncating toward zero: -2 gives 3, -3 and -4
// give 0. At the maximum that product would overflow, and max - 1, the largest multiple of three
// that fits, is expected instead.
TEST(ByteChunkSize, IsTheNextMultipleOfThreeAboveTheSizeAskedFor) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {1, 3}, {2, 3}, {3, 6}, {5, 6}, {1024, 1026}, {0, 3}, {-1, 3}, {-2, 3}, {-3, 0}, {-4, 0},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max() - 1},
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min() + 5},
    };
    for (const auto& [asked, used] : cases) EXPECT_EQ(byteChunkSize(asked), used) << asked;
}

// MARK: - Folders, listings and items

TEST_F(FilesystemPluginTest, FoldersAndTheirErrors) {
    // Options for a path in the documents folder, non-recursive unless asked.
    const auto in = [](const char* path, bool recursive = false) {
        return BridgeObject{{"path", path}, {"directory", "DATA"}, {"recursive", recursive}};
    };
    // Creating a/b without recursive fails because a is missing. With recursive it succeeds, and a
    // second attempt reports the existing folder with a trailing-slash URI.
    EXPECT_EQ(outcome("mkdir", in("a/b")), "QV-PLUG-FILE-0011: Missing parent directory - possibly recursive=false "
                                           "was passed or parent directory creation failed.");
    EXPECT_EQ(outcome("mkdir", in("a/b", true)), "resolved");
    EXPECT_EQ(outcome("mkdir", in("a/b")), "QV-PLUG-FILE-0010: Directory at '" + uri(documents() / "a/b") +
                                               "/' already exists, cannot be overwritten.");
    // A non-empty folder needs recursive to be removed; once it is gone, listing it is 0008.
    EXPECT_EQ(outcome("rmdir", in("a")), "QV-PLUG-FILE-0012: Cannot delete directory with children; received "
                                         "recursive=false but directory has contents.");
    EXPECT_EQ(outcome("rmdir", in("a", true)), "resolved");
    EXPECT_EQ(outcome("readdir", in("a")).substr(0, 18), "QV-PLUG-FILE-0008:");
    // The documents folder is empty again, so the listing is an empty array, not a missing field.
    EXPECT_EQ(answer("readdir", in("")).data->at("files"), BridgeValue(BridgeArray{}));
}

// A dangling link is listed and typed "file". The program's own .pellora.db.moving folder is
// hidden, so exactly three entries remain.
TEST_F(FilesystemPluginTest, ListsEntriesWithTheirAttributes) {
    put(documents() / "a.txt", "12345");
    fs::create_directory(documents() / "sub");
    fs::create_symlink(documents() / "gone", documents() / "dangling");
    fs::create_directory(documents() / ".pellora.db.moving");  // the program's, not listed
    auto files = *answer("readdir", {{"path", ""}, {"directory", "DATA"}}).data->at("files").getArray();
    std::map<std::string, BridgeObject> byName;
    for (const auto& file : files) byName[*file.getObject()->at("name").getString()] = *file.getObject();
    ASSERT_EQ(byName.size(), 3u);
    EXPECT_EQ(byName["a.txt"].at("size"), BridgeValue(5));
    EXPECT_EQ(byName["a.txt"].at("type"), BridgeValue("file"));
    EXPECT_EQ(byName["a.txt"].at("uri"), BridgeValue(uri(documents() / "a.txt")));
    EXPECT_EQ(byName["sub"].at("type"), BridgeValue("directory"));
    // Folders get a trailing slash in their URI; files do not.
    EXPECT_EQ(byName["sub"].at("uri"), BridgeValue(uri(documents() / "sub") + "/"));
    EXPECT_EQ(byName["dangling"].at("type"), BridgeValue("file"));
    // mtime is in milliseconds; a value in seconds would fall far below this bound.
    EXPECT_GT(*byName["a.txt"].at("mtime").getInt(), 1'600'000'000'000);
    // stat answers the very object readdir gives for the same entry.
    EXPECT_EQ(answer("stat", {{"path", "a.txt"}, {"directory", "DATA"}}).data, byName["a.txt"]);
}

TEST_F(FilesystemPluginTest, RenamesAndCopiesBetweenFolders) {
    put(container->cachesFolder() / "a.txt", "A");
    // "toDirectory" outside the table: the caches folder of "directory".
    EXPECT_EQ(outcome("rename", {{"from", "a.txt"}, {"to", "b.txt"}, {"directory", "CACHE"}, {"toDirectory", "x"}}),
              "resolved");
    EXPECT_EQ(contentOf(container->cachesFolder() / "b.txt"), "A");
    // The source is given as a URL with no directory, and toDirectory alone places "c.txt" in the
    // temporary folder.
    EXPECT_EQ(outcome("rename", {{"from", uri(container->cachesFolder() / "b.txt")}, {"to", "c.txt"},
                                 {"toDirectory", "TEMPORARY"}}),
              "resolved");
    EXPECT_EQ(contentOf(container->temporaryFolder() / "c.txt"), "A");
    // copy answers the destination URI, whereas rename answers nothing.
    EXPECT_EQ(outcome("copy", {{"from", "c.txt"}, {"to", "d.txt"}, {"directory", "TEMPORARY"}, {"toDirectory", "DATA"}}),
              "{uri:" + uri(documents() / "d.txt") + "}");
    EXPECT_EQ(contentOf(documents() / "d.txt"), "A");
    EXPECT_EQ(outcome("copy", {{"from", "none"}, {"to", "e"}, {"directory", "DATA"}}).substr(0, 18),
              "QV-PLUG-FILE-0008:");
    // A destination folder is never made: unlike a write's missing parent, it is the system's own failure.
    for (const char* method : {"copy", "rename"}) {
        // copy and rename do not create missing folders, so the system's "No such file or
        // directory" comes back as 0013.
        EXPECT_EQ(outcome(method, {{"from", "d.txt"}, {"to", "missing/e.txt"}, {"directory", "DATA"}}),
                  std::string("QV-PLUG-FILE-0013: '") + method + "' failed with: No such file or directory");
        EXPECT_FALSE(fs::exists(documents() / "missing"));
    }
    // The source survives both failed attempts.
    EXPECT_EQ(contentOf(documents() / "d.txt"), "A");
    EXPECT_EQ(outcome("deleteFile", {{"path", "d.txt"}, {"directory", "DATA"}}), "resolved");
    EXPECT_FALSE(fs::exists(documents() / "d.txt"));
}

// Both methods answer granted without asking for anything.
TEST_F(FilesystemPluginTest, PermissionsAreGranted) {
    EXPECT_EQ(outcome("checkPermissions"), "{publicStorage:granted}");
    EXPECT_EQ(outcome("requestPermissions"), "{publicStorage:granted}");
}

// The plugin is never loaded here; getUri called directly must load it and still answer once. A
// missing "x.txt" gets no trailing slash because it has an extension.
TEST_F(FilesystemPluginTest, AnUnloadedPluginLoadsOnItsFirstCall) {
    FilesystemPlugin fresh(host.host.get(), "FilesystemPlugin", "Filesystem");
    auto [call, sink] = host.makeCall("getUri", {{"path", "x.txt"}, {"directory", "DATA"}});
    fresh.getUri(call);
    EXPECT_EQ(sink->single().data->at("uri"), BridgeValue(uri(documents() / "x.txt")));
}

}  // namespace
