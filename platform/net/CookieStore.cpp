/*
 * Keeps cookie lines keyed by domain, path and name, loading them from the file on first use under
 * the store's lock. After each applied change it writes back only the cookies that have an expiry.
 * Expired cookies are dropped on every read and every apply. cookieChanges compares two cookie
 * lists by the same key.
 */
#include "platform/net/CookieStore.h"

#include "platform/foundation/AtomicFileWriter.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/SystemLog.h"

#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view httpOnlyPrefix = "#HttpOnly_";
constexpr std::string_view fileHeading = "# The app's cookies, one per line: domain, subdomains, path, secure, expiry, name, value\n";

struct CookieLine {
    std::string domain, path, name;
    long long expiry = 0;  // seconds since 1970; 0 for a session cookie
};

// The fields of a cookie line; nothing for a line that is no cookie.
std::optional<CookieLine> parseCookieLine(std::string_view line) {
    // The HttpOnly marker is stripped before the domain is read, so "#HttpOnly_a.example" and
    // "a.example" share one key. Every other line starting with # is a comment, the file's heading
    // among them.
    if (line.starts_with(httpOnlyPrefix)) line.remove_prefix(httpOnlyPrefix.size());
    else if (line.starts_with("#")) return std::nullopt;
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    // A line needs exactly seven tab-separated fields with a non-empty domain and name; the path
    // may be empty.
    if (fields.size() != 7 || fields[0].empty() || fields[5].empty()) return std::nullopt;
    CookieLine cookie{std::string(fields[0]), std::string(fields[2]), std::string(fields[5]), 0};
    // The expiry must be a whole integer with nothing after it: "0" makes a session cookie, while
    // an empty field or "12x" rejects the line.
    const auto [end, error] = std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), cookie.expiry);
    if (error != std::errc() || end != fields[4].data() + fields[4].size()) return std::nullopt;
    return cookie;
}

bool hasExpired(const CookieLine& cookie) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    // A session cookie never expires here. Any other cookie expires at its second, so an expiry
    // equal to now already counts as gone.
    return cookie.expiry != 0 && cookie.expiry <= now;
}

std::map<std::tuple<std::string, std::string, std::string>, std::string> byKey(const std::vector<std::string>& lines) {
    std::map<std::tuple<std::string, std::string, std::string>, std::string> keyed;
    for (const std::string& line : lines) {
        auto cookie = parseCookieLine(line);
        // Of several lines with the same key, the last one wins.
        if (cookie && !hasExpired(*cookie)) keyed[{cookie->domain, cookie->path, cookie->name}] = line;
    }
    return keyed;
}

}  // namespace

CookieChanges cookieChanges(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    const auto old = byKey(before);
    const auto now = byKey(after);
    CookieChanges changes;
    for (const auto& [key, line] : now) {
        auto found = old.find(key);
        // A cookie is stored when its key is new or when its line text differs in any field,
        // including a changed expiry or value.
        if (found == old.end() || found->second != line) changes.stored.push_back(line);
    }
    for (const auto& [key, line] : old) {
        if (!now.contains(key)) changes.removed.push_back(line);
    }
    return changes;
}

CookieStore::CookieStore(fs::path file, std::shared_ptr<FileSystem> fileSystem)
    : file_(std::move(file)), fileSystem_(std::move(fileSystem)) {}

std::shared_ptr<FileSystem> CookieStore::fileSystem() const {
    return fileSystem_ ? fileSystem_ : FileSystem::current();
}

std::vector<std::string> CookieStore::cookies() {
    std::lock_guard lock(mutex_);
    loadOnce();
    dropExpired();
    std::vector<std::string> lines;
    lines.reserve(cookies_.size());
    for (const auto& [key, line] : cookies_) lines.push_back(line);
    return lines;
}

bool CookieStore::apply(const CookieChanges& changes) {
    std::lock_guard lock(mutex_);
    loadOnce();
    for (const std::string& line : changes.removed) {
        // Removals go first, so a cookie that is both removed and stored ends up stored.
        if (auto cookie = parseCookieLine(line)) cookies_.erase({cookie->domain, cookie->path, cookie->name});
    }
    for (const std::string& line : changes.stored) {
        if (auto cookie = parseCookieLine(line)) cookies_[{cookie->domain, cookie->path, cookie->name}] = line;
    }
    dropExpired();
    return save();
}

void CookieStore::dropExpired() {
    std::erase_if(cookies_, [](const auto& entry) {
        auto cookie = parseCookieLine(entry.second);
        return !cookie || hasExpired(*cookie);
    });
}

void CookieStore::loadOnce() {
    if (loaded_ || file_.empty()) return;
    // The flag is set before reading, so a missing or unreadable file is not retried, and the next
    // save replaces it. A missing file is not logged.
    loaded_ = true;
    std::error_code error;
    const std::string text = fileSystem()->readFile(file_, error);
    if (error) {
        if (error != std::errc::no_such_file_or_directory) logLine(LogLevel::info, "Reading the cookies failed: " + error.message());
        return;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (auto cookie = parseCookieLine(line)) cookies_[{cookie->domain, cookie->path, cookie->name}] = line;
        // Lines without a cookie, such as the heading, are skipped; the last line need not end in
        // a newline.
        start = end + 1;
    }
}

bool CookieStore::save() {
    if (file_.empty()) return true;
    std::string text(fileHeading);
    for (const auto& [key, line] : cookies_) {
        // Only cookies with an expiry reach the file. The heading always leads it, so a store with
        // none still writes a file.
        if (auto cookie = parseCookieLine(line); cookie && cookie->expiry != 0) text += line + "\n";
    }
    auto files = fileSystem();
    std::error_code error;
    // The folder is created with owner-only permissions before the write; a failure there skips
    // the write and is reported like a failed write.
    files->createDirectories(file_.parent_path(), error, fs::perms::owner_all);
    // A folder sync that failed counts as a failed save.
    if (!error) writeFileAtomically(file_, text, error, {.requireDurableName = true}, files);
    if (!error) return true;
    logLine(LogLevel::info, "Saving the cookies failed: " + error.message());
    return false;
}
