#pragma once
// The user defaults: a persistent application domain, read and written by
// the app, searched before two read-only domains, the global domain (what the
// device sets for every app) and the registration domain (defaults for keys
// never set). Safe to use from any thread.
//
// The application domain lives in one JSON file (see UserDefaultsFile.h),
// rewritten after every change (or once after a batch of changes). A file
// that can't be read or parsed is never overwritten: the domain starts
// empty, one line goes to the system log, and the file is moved aside to
// "<name>.damaged" before the first write.
//
// Every change is written before it returns. A change whose write fails
// (a full disk, a damaged file that cannot be moved aside) is undone in
// memory, logs one line and throws UserDefaultsWriteError: what the domain
// holds is always what its file holds, so one failed value never stands in
// the way of later changes.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/values/BridgeValue.h"

class AppContainer;

// A change of the user defaults that could not be written; the change was
// undone. The message says why, without the file's path.
class UserDefaultsWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class UserDefaults {
public:
    // Kept in `file` (made with its folder on the first write), or in memory only.
    explicit UserDefaults(std::optional<std::filesystem::path> file = std::nullopt);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The standard user defaults: kept in the current app container's
    // `standardFile`, made on first use (memory only while there is no
    // container); tests may replace them.
    static std::shared_ptr<UserDefaults> standard();
    static void setStandard(std::shared_ptr<UserDefaults> defaults);
    static std::filesystem::path standardFile(const AppContainer& container);

    // The value of the first domain that has the key.
    std::optional<BridgeValue> object(const std::string& key) const;
    // A text value as it is, a number as text ("3", "0.5"); nothing for any
    // other kind or an absent key.
    std::optional<std::string> string(const std::string& key) const;
    // Into the application domain; null removes the key. UserDefaultsWriteError.
    void set(BridgeValue value, const std::string& key);
    // From the application domain; no error (and no write) when it has no
    // such key. UserDefaultsWriteError.
    void removeObject(const std::string& key);
    // Every key of every domain with the value that `object` gives for it,
    // in key order.
    BridgeObject dictionaryRepresentation() const;

    // Runs `changes` (which may call set and removeObject) and writes the
    // file once afterwards. When the write fails, or `changes` throws, every
    // key it changed gets its earlier value back and the error is thrown
    // (UserDefaultsWriteError for the write). Other writers wait until it
    // ends; a batch inside a batch is part of the outer one.
    void batch(const std::function<void()>& changes);

    BridgeObject applicationDomain() const;
    BridgeObject globalDomain() const;
    void setGlobalDomain(BridgeObject domain);
    BridgeObject registrationDomain() const;
    void setRegistrationDomain(BridgeObject domain);

    const std::optional<std::filesystem::path>& file() const { return file_; }

private:
    std::optional<BridgeValue> objectLocked(const std::string& key) const;
    // Keeps the key's value from before the change under way.
    void rememberLocked(const std::string& key);
    // Runs one change or batch, then writes it or undoes it.
    void change(const std::function<void()>& apply);
    // Writes the domain when the change under way changed it; why not, on failure.
    std::optional<std::string> saveChanges();
    void undoChanges();

    const std::optional<std::filesystem::path> file_;  // constant after construction
    // Held by a change for all of its run and write: one writer at a time.
    // Taken before mutex_, never while holding it.
    std::recursive_mutex writeMutex_;
    int changeDepth_ = 0;  // guarded by writeMutex_
    mutable std::mutex mutex_;  // guards every field below and the file
    BridgeObject application_;
    BridgeObject global_;
    BridgeObject registration_;
    bool damaged_ = false;  // the file on disk could not be read and is still in place
    // The values the change under way replaced (none: the key was absent).
    std::map<std::string, std::optional<BridgeValue>> replaced_;
};
