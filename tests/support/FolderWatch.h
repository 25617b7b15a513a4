#pragma once
// Tells a test what happens in folders while a program works in them
// (inotify): names that appear or leave, and files read. A test that kills
// the program at a chosen moment waits for the event that marks it, never
// for a length of time. The kernel queues the events of a watched folder
// from the moment it is watched, so none is missed however fast the program
// runs.
//
// A folder that appears in a watched one is watched too, from the moment its
// creation is read; right after that, each name it holds already is reported
// as having appeared (and so on down, for folders in it), so the names made
// in it before it was watched are not missed either. Such a name may then be
// reported twice (listed, then by the kernel); one that appeared and left
// again before the listing is not reported at all.

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>

class FolderWatch {
public:
    struct Event {
        std::filesystem::path folder;
        std::string name;
        std::uint32_t mask = 0;

        bool appeared() const { return (mask & (IN_CREATE | IN_MOVED_TO)) != 0; }
        bool left() const { return (mask & (IN_DELETE | IN_MOVED_FROM)) != 0; }
        bool read() const { return (mask & IN_ACCESS) != 0; }
        bool isFolder() const { return (mask & IN_ISDIR) != 0; }
    };

    FolderWatch() : descriptor_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (descriptor_ < 0) throw std::runtime_error("inotify_init1 failed");
    }
    ~FolderWatch() { ::close(descriptor_); }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    void watch(const std::filesystem::path& folder) {
        if (!add(folder)) throw std::runtime_error("cannot watch " + folder.string());
    }

    // Reads events until one matches (true), or none did within `bound`
    // (a limit for a program that hangs, not a pause). Events read but not
    // yet looked at when one matches wait for the next call.
    bool waitFor(const std::function<bool(const Event&)>& matches,
                 std::chrono::milliseconds bound = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            while (!pending_.empty()) {
                const Event event = std::move(pending_.front());
                pending_.pop_front();
                if (matches(event)) return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd ready{descriptor_, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            const ssize_t count = ::read(descriptor_, buffer, sizeof buffer);
            if (count <= 0) continue;
            for (ssize_t offset = 0; offset < count;) {
                const auto* raw = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + raw->len);
                const auto folder = folders_.find(raw->wd);
                if (folder == folders_.end()) continue;
                Event event{folder->second, raw->len > 0 ? std::string(raw->name) : std::string(), raw->mask};
                const bool newFolder = event.isFolder() && event.appeared();
                const std::filesystem::path inside = event.folder / event.name;
                pending_.push_back(std::move(event));
                if (newFolder) watchWithWhatItHolds(inside);
            }
        }
    }

private:
    bool add(const std::filesystem::path& folder) {
        const int watch = inotify_add_watch(descriptor_, folder.c_str(),
                                            IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ACCESS);
        if (watch < 0) return false;
        folders_[watch] = folder;
        return true;
    }

    // Watches a folder that appeared, then queues a creation event for each
    // name it holds already, watching the folders among them the same way.
    // A folder gone again meanwhile is no matter.
    void watchWithWhatItHolds(const std::filesystem::path& folder) {
        if (!add(folder)) return;
        std::error_code error;
        std::filesystem::directory_iterator entry(folder, error), end;
        for (; !error && entry != end; entry.increment(error)) {
            std::error_code ignored;
            const bool isFolder = entry->symlink_status(ignored).type() == std::filesystem::file_type::directory;
            pending_.push_back({folder, entry->path().filename().string(),
                                static_cast<std::uint32_t>(IN_CREATE | (isFolder ? IN_ISDIR : 0))});
            if (isFolder) watchWithWhatItHolds(entry->path());
        }
    }

    int descriptor_;
    std::map<int, std::filesystem::path> folders_;
    // Read (or listed) and not yet given to a caller's `matches`.
    std::deque<Event> pending_;
};
