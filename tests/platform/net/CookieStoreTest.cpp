// The cookie store: what a transfer changed, persistence of cookies with an
// expiry (not of session cookies), expiry, and a failed save.
#include "platform/net/CookieStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "platform/foundation/FaultInjectingFileSystem.h"
#include "tests/platform/foundation/FileSystemTestSupport.h"

namespace {

// One cookie in the tab-separated cookie-file layout: domain, subdomain flag, path, secure flag,
// expiry in Unix seconds, name and value. An expiry of 0 marks a session cookie.
std::string cookieLine(const std::string& name, const std::string& value, long long expiry,
                       const std::string& domain = "127.0.0.1") {
    return domain + "\tFALSE\t/\tFALSE\t" + std::to_string(expiry) + "\t" + name + "\t" + value;
}

// Expiry in Unix seconds one hour ahead, so the cookie stays unexpired for the whole test.
long long inAnHour() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
           3600;
}

// Cookies are told apart by domain and name. A changed value is listed as stored rather than
// removed, and a comment line or a line that is not a cookie lands in neither list.
TEST(CookieChanges, TellWhatATransferSetChangedAndRemoved) {
    const std::vector<std::string> before = {cookieLine("same", "1", 0), cookieLine("changed", "old", 0),
                                             cookieLine("gone", "x", 0), "# a comment"};
    const std::vector<std::string> after = {cookieLine("same", "1", 0), cookieLine("changed", "new", 0),
                                            cookieLine("new", "y", 0), "no cookie at all"};
    const auto changes = cookieChanges(before, after);
    EXPECT_EQ(changes.stored, (std::vector<std::string>{cookieLine("changed", "new", 0), cookieLine("new", "y", 0)}));
    EXPECT_EQ(changes.removed, std::vector<std::string>{cookieLine("gone", "x", 0)});
    // empty() is true when nothing was stored or removed.
    EXPECT_TRUE(cookieChanges(before, before).empty());
    // Same name on another domain is another cookie.
    EXPECT_EQ(cookieChanges({cookieLine("a", "1", 0)}, {cookieLine("a", "1", 0), cookieLine("a", "1", 0, "other.test")})
                  .stored.size(),
              1u);
}

class CookieStoreTest : public FileSystemTestFolder {
protected:
    std::filesystem::path file() const { return root / "system/cookies/cookies.txt"; }
};

// A line with the "#HttpOnly_" prefix is still a cookie and is kept, unlike a plain "#" comment
// line.
TEST_F(CookieStoreTest, CookiesWithAnExpiryOutliveTheStoreAndSessionCookiesDoNot) {
    const std::string persistent = cookieLine("keep", "1", inAnHour());
    const std::string httpOnly = "#HttpOnly_" + cookieLine("secret", "2", inAnHour());
    const std::string session = cookieLine("session", "3", 0);
    {
        CookieStore store(file());
        EXPECT_TRUE(store.cookies().empty());
        // apply takes the lines to store, then the lines to remove, and returns whether the save
        // succeeded.
        EXPECT_TRUE(store.apply({{persistent, httpOnly, session}, {}}));
        // While this store lives, its memory holds all three cookies, the session cookie included.
        EXPECT_EQ(store.cookies().size(), 3u);
    }
    struct stat info{};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    // The file is readable and writable by its owner only, and its folder gives group and others
    // no access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);

    CookieStore reopened(file());
    auto cookies = reopened.cookies();
    // Sorted, because the reopened store's order is not part of what is checked.
    std::sort(cookies.begin(), cookies.end());
    EXPECT_EQ(cookies, (std::vector<std::string>{httpOnly, persistent}));
    // A removal is saved at once: a third store opened on the file sees only the HttpOnly cookie.
    EXPECT_TRUE(reopened.apply({{}, {persistent}}));
    EXPECT_EQ(CookieStore(file()).cookies(), std::vector<std::string>{httpOnly});
    EXPECT_EQ(entryCount("system/cookies"), 1u);  // no temporary file left
}

TEST_F(CookieStoreTest, ExpiredCookiesAreDropped) {
    // Expiry 1000 lies long past, so that cookie is dropped on load, and the line without tab
    // fields is skipped.
    put("system/cookies/cookies.txt", cookieLine("old", "1", 1000) + "\n" + cookieLine("fresh", "2", inAnHour()) +
                                          "\ngarbage line\n");
    CookieStore store(file());
    EXPECT_EQ(store.cookies(), std::vector<std::string>{cookieLine("fresh", "2", inAnHour())});
}

TEST_F(CookieStoreTest, AFailedSaveKeepsTheFileAndTheChangesInMemory) {
    const std::string first = cookieLine("a", "1", inAnHour());
    CookieStore(file()).apply({{first}, {}});
    // Only the second store goes through the failing file system; the stores opened on the file
    // afterwards read it directly.
    auto failing = std::make_shared<FaultInjectingFileSystem>();
    CookieStore store(file(), failing);
    // The fault hits the rename that would put the new file in place of the old.
    failing->inject(FileFault(FileOperation::rename, EIO));
    const std::string second = cookieLine("b", "2", inAnHour());
    // The save fails, yet both cookies remain in memory. The file still holds only the first, and
    // no temporary file is left beside it.
    EXPECT_FALSE(store.apply({{second}, {}}));
    EXPECT_EQ(store.cookies().size(), 2u);
    EXPECT_EQ(CookieStore(file()).cookies(), std::vector<std::string>{first});
    EXPECT_EQ(entryCount("system/cookies"), 1u);
}

// A store built without a path keeps its cookies in memory only, and apply still reports success.
TEST(CookieStore, WithoutAFileCookiesLiveInMemory) {
    CookieStore store;
    EXPECT_TRUE(store.apply({{cookieLine("a", "1", inAnHour())}, {}}));
    EXPECT_EQ(store.cookies().size(), 1u);
}

}  // namespace
