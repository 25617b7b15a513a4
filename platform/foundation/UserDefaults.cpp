/*
 * Holds one set of defaults in three domains, application, global and registration, which are read
 * in that order; only the application domain is loaded from the file and saved to it. Every write
 * goes through change, which records each touched key's previous value, applies the write and
 * saves the application domain. When the save fails or an exception is thrown, change puts the
 * recorded values back, so a failed save leaves memory as it was before the change. mutex_ guards
 * the domains and the record, and writeMutex_ keeps whole changes apart.
 */
#include "platform/foundation/UserDefaults.h"

#include <charconv>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/DamagedFile.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaultsFile.h"

namespace {

std::mutex standardMutex;  // guards standardDefaults
std::shared_ptr<UserDefaults> standardDefaults;

std::string numberText(double number) {
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    // std::to_chars writes the shortest text that reads back as the same double, so 0.1 gives
    // "0.1"; std::to_string, with its six fixed decimals, is only the fallback when to_chars
    // fails.
    return error == std::errc() ? std::string(buffer, end) : std::to_string(number);
}

}  // namespace

UserDefaults::UserDefaults(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
    if (!file_) return;
    auto loaded = user_defaults_file::load(*file_);
    // damaged_ makes the first save move the unreadable file aside before writing anything.
    if (loaded.damage) {
        damaged_ = true;
        SystemLog("UserDefaults: " + file_->string() + " " + *loaded.damage + "; starting empty, the file is kept as " +
                  damaged_file::keptCopy(*file_).filename().string());
    }
    application_ = std::move(loaded.domain);
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    std::lock_guard lock(standardMutex);
    if (!standardDefaults) {
        auto container = AppContainer::current();
        // Without an app container the instance has no file and keeps its values in memory only.
        standardDefaults = std::make_shared<UserDefaults>(
            container ? std::optional<std::filesystem::path>(standardFile(*container)) : std::nullopt);
    }
    return standardDefaults;
}

void UserDefaults::setStandard(std::shared_ptr<UserDefaults> defaults) {
    std::lock_guard lock(standardMutex);
    standardDefaults = std::move(defaults);
}

std::filesystem::path UserDefaults::standardFile(const AppContainer& container) {
    return container.libraryFolder() / "Preferences" / "UserDefaults.json";
}

std::optional<BridgeValue> UserDefaults::objectLocked(const std::string& key) const {
    // The first domain that holds the key wins: a value the application set hides a global one,
    // which in turn hides a registered one.
    for (const auto* domain : {&application_, &global_, &registration_}) {
        if (auto it = domain->find(key); it != domain->end()) return it->second;
    }
    return std::nullopt;
}

std::optional<BridgeValue> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return objectLocked(key);
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto value = objectLocked(key);
    if (!value) return std::nullopt;
    if (const auto* text = value->getString()) return *text;
    if (auto integer = value->getInt()) return std::to_string(*integer);
    if (auto floating = value->getDouble()) return numberText(*floating);
    return std::nullopt;
}

void UserDefaults::set(BridgeValue value, const std::string& key) {
    if (value.isNull()) {
        removeObject(key);
        return;
    }
    change([&] {
        std::lock_guard lock(mutex_);
        rememberLocked(key);
        application_[key] = std::move(value);
    });
}

void UserDefaults::removeObject(const std::string& key) {
    change([&] {
        std::lock_guard lock(mutex_);
        // An absent key records nothing, so the save that follows finds no change and writes
        // nothing.
        if (!application_.contains(key)) return;
        rememberLocked(key);
        application_.erase(key);
    });
}

BridgeObject UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    // The domains are merged from the lowest up, so each key ends with the value objectLocked
    // would return.
    BridgeObject merged = registration_;
    for (const auto* domain : {&global_, &application_}) {
        for (const auto& [key, value] : *domain) merged[key] = value;
    }
    return merged;
}

void UserDefaults::batch(const std::function<void()>& changes) { change(changes); }

void UserDefaults::rememberLocked(const std::string& key) {
    if (replaced_.contains(key)) return;
    const auto it = application_.find(key);
    // Only the value from before the first change since the last save is kept, so undo restores
    // that value; a record of nothing means the key was absent, and undo erases it.
    replaced_.emplace(key, it == application_.end() ? std::nullopt : std::optional<BridgeValue>(it->second));
}

void UserDefaults::change(const std::function<void()>& apply) {
    std::lock_guard writer(writeMutex_);
    if (changeDepth_ > 0) {  // inside a batch: the batch writes
        apply();
        return;
    }
    ++changeDepth_;
    std::optional<std::string> failure;
    try {
        apply();
        failure = saveChanges();
    } catch (...) {
        --changeDepth_;
        undoChanges();
        throw;
    }
    --changeDepth_;
    // A failed save rolls memory back to the values from before the change, then reports the
    // reason as UserDefaultsWriteError.
    if (failure) {
        undoChanges();
        throw UserDefaultsWriteError(*failure);
    }
}

std::optional<std::string> UserDefaults::saveChanges() {
    std::lock_guard lock(mutex_);
    // Without a file the record is just dropped, so an in-memory instance never fails a save.
    if (replaced_.empty() || !file_) {
        replaced_.clear();
        return std::nullopt;
    }
    if (damaged_) {
        if (auto failure = damaged_file::keepAside(*file_, *FileSystem::current())) {
            // Never write over what could not be read.
            SystemLog("UserDefaults: cannot move the damaged " + file_->string() + " aside: " + *failure);
            return "the damaged defaults file cannot be moved aside (" + *failure + ")";
        }
        // damaged_ is cleared only once the file is aside, so a failed attempt is tried again on
        // the next save.
        damaged_ = false;
    }
    if (auto failure = user_defaults_file::save(*file_, application_)) {
        SystemLog("UserDefaults: cannot write " + file_->string() + ": " + *failure);
        return *failure;
    }
    // The record is cleared only after a successful save, because undoChanges needs it when the
    // save fails.
    replaced_.clear();
    return std::nullopt;
}

void UserDefaults::undoChanges() {
    std::lock_guard lock(mutex_);
    for (auto& [key, value] : replaced_) {
        if (value) application_[key] = std::move(*value);
        else application_.erase(key);
    }
    replaced_.clear();
}

BridgeObject UserDefaults::applicationDomain() const {
    std::lock_guard lock(mutex_);
    return application_;
}

BridgeObject UserDefaults::globalDomain() const {
    std::lock_guard lock(mutex_);
    return global_;
}

void UserDefaults::setGlobalDomain(BridgeObject domain) {
    std::lock_guard lock(mutex_);
    global_ = std::move(domain);
}

BridgeObject UserDefaults::registrationDomain() const {
    std::lock_guard lock(mutex_);
    return registration_;
}

void UserDefaults::setRegistrationDomain(BridgeObject domain) {
    std::lock_guard lock(mutex_);
    registration_ = std::move(domain);
}
