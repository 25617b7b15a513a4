#pragma once
// The program's cookies, kept as libcurl's cookie engine reads and writes
// them: one line per cookie in the cookie-file form of CurlEasy::useCookies.
// A cookie is known by its domain, path and name. Cookies without an expiry
// (session cookies) live as long as the store; the others are also kept in a
// file, when the store has one, and dropped once expired.
//
// Any thread may use a store: every member takes the store's lock.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

class FileSystem;

struct CookieChanges {
    std::vector<std::string> stored;   // cookies set or changed: their new lines
    std::vector<std::string> removed;  // cookies gone: their old lines

    bool empty() const { return stored.empty() && removed.empty(); }
};

// What a transfer changed: the cookies after it compared with those before,
// cookie by cookie. Lines that are no cookie, and expired cookies (how an
// answer removes one), count as absent.
CookieChanges cookieChanges(const std::vector<std::string>& before, const std::vector<std::string>& after);

class CookieStore {
public:
    // Kept in memory only.
    CookieStore() = default;
    // Read from `file` at the first use and written back after each change
    // (a temporary file beside it, synced and renamed over it, the folder
    // synced), through the file system given or, without one, the current
    // one at that moment. File and folder are readable by the owner alone.
    explicit CookieStore(std::filesystem::path file, std::shared_ptr<FileSystem> fileSystem = nullptr);

    // Every cookie that has not expired.
    std::vector<std::string> cookies();
    // Applies the changes (removals first) and saves; false when saving
    // failed, in which case the changes stay in memory and a line without
    // any cookie goes to the log.
    bool apply(const CookieChanges& changes);

private:
    using Key = std::tuple<std::string, std::string, std::string>;  // domain, path, name

    void loadOnce();
    bool save();
    void dropExpired();
    std::shared_ptr<FileSystem> fileSystem() const;

    std::filesystem::path file_;               // empty: memory only; constant after construction
    std::shared_ptr<FileSystem> fileSystem_;   // none: FileSystem::current(); constant after construction
    std::mutex mutex_;                         // guards loaded_ and cookies_
    bool loaded_ = false;
    std::map<Key, std::string> cookies_;
};
