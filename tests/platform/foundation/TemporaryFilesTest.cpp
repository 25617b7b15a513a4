// The program's temporaries: one bounded name form whatever the final name,
// and a sweep that removes exactly that form.
#include "platform/foundation/TemporaryFiles.h"

#include <algorithm>

#include "platform/foundation/PosixFileSystem.h"
#include "platform/foundation/ReservedNames.h"
#include "tests/platform/foundation/FileSystemTestSupport.h"

namespace fs = std::filesystem;

namespace {

class TemporaryFilesTest : public FileSystemTestFolder {
protected:
    std::vector<std::string> names(const fs::path& relative = {}) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(root / relative)) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }
    PosixFileSystem files;
};

TEST_F(TemporaryFilesTest, NamesAreBoundedAndRecognisedWhateverTheFinalName) {
    const std::string longest(255, 'x');
    // A label cut inside a character keeps the character out.
    const std::string accented = std::string(31, 'a') + "\xC3\xA9" + "z";
    for (const std::string& finalName : {std::string("w.txt"), longest, accented, std::string()}) {
        fs::path created;
        std::error_code error;
        auto file = TemporaryFiles::create(files, root, finalName, created, error);
        ASSERT_TRUE(file) << error.message();
        const std::string name = created.filename();
        EXPECT_LE(name.size(), 53u) << name;
        EXPECT_TRUE(ReservedNames::isTemporary(name)) << name;
        EXPECT_EQ(fs::status(created).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    fs::path created;
    std::error_code error;
    TemporaryFiles::create(files, root, accented, created, error);
    EXPECT_TRUE(created.filename().string().starts_with(".pellora." + std::string(31, 'a') + ".part-")) << created;
}

TEST_F(TemporaryFilesTest, TheSweepRemovesTheProgramsTemporariesAndNothingElse) {
    const char* ours[] = {".pellora.w.txt.part-Ab12Cd", ".pellora..part-000000", ".pellora.UserDefaults.json.part-zzzzzz"};
    const char* kept[] = {
        ".w.txt.part-Ab12Cd",            // another program's (or an earlier version's) form
        "pellora.w.txt.part-Ab12Cd",     // not hidden
        ".pellora.w.txt.part-Ab12C",     // a short tag
        ".pellora.w.txt.part-Ab12C!",    // a tag of other characters
        ".pellora.w.txt.part-Ab12Cd.txt",  // more after the tag
        ".pellora.aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.part-Ab12Cd",  // a label longer than any made
        "notes.txt",
    };
    for (const char* name : ours) put(name, "left over");
    for (const char* name : kept) put(name, "the user's");
    put("outside/target", "kept");
    fs::create_symlink(root / "outside/target", root / ".pellora.link.part-L1nk00");
    put(".pellora.dir.part-F0lder/inner", "a staged copy of a folder");
    put("sub/.pellora.deeper.part-Ab12Cd", "not in the swept folder itself");

    EXPECT_EQ(TemporaryFiles::removeLeftovers(files, root), 5u);
    std::vector<std::string> expected(std::begin(kept), std::end(kept));
    expected.insert(expected.end(), {"outside", "sub"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(contentOf("outside/target"), "kept") << "a link goes, never what it leads to";
    EXPECT_EQ(names("sub"), (std::vector<std::string>{".pellora.deeper.part-Ab12Cd"}));
    EXPECT_EQ(TemporaryFiles::removeLeftovers(files, root / "missing"), 0u);
}

}  // namespace
