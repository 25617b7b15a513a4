/*
 * Holds the one current device's vendor identifier, name, battery reading, monitoring history and
 * kernel queries under one mutex, and passes preferred languages through to the locale. Vendor
 * identifiers are normalized to the upper-case 8-4-4-4-12 form on the way in. Once
 * keepVendorIdentifierIn names a file, each change is written there atomically. The constructor
 * and reset draw a fresh random identifier, kept in no file.
 */
#include "platform/ui/DeviceInformation.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <fstream>
#include <random>
#include <string_view>

#include "platform/foundation/AtomicFileWriter.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/SystemLog.h"

namespace {

// Hex digits per group. Halved, they give each group's bytes: 4+2+2+2+6 = 16.
constexpr std::array<std::size_t, 5> kUuidGroups{8, 4, 4, 4, 12};

std::string randomUuidString() {
    std::random_device device;
    std::array<unsigned char, 16> bytes{};
    for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the standard variant
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t next = 0;
    for (std::size_t group = 0; group < kUuidGroups.size(); ++group) {
        if (group > 0) out += '-';
        // Each byte becomes two upper-case digits, high nibble first, so the groups take bytes
        // 0–3, 4–5, 6–7, 8–9 and 10–15.
        for (std::size_t i = 0; i < kUuidGroups[group] / 2; ++i, ++next) {
            out += hex[bytes[next] >> 4];
            out += hex[bytes[next] & 0x0F];
        }
    }
    return out;
}

std::optional<std::string> unameMachine() {
    utsname names{};
    if (::uname(&names) != 0) return std::nullopt;
    // As the kernel setting comes: the text and its terminating zero byte.
    return std::string(names.machine) + '\0';
}

std::optional<std::uint64_t> statmResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t sizePages = 0, residentPages = 0;
    if (!(statm >> sizePages >> residentPages)) return std::nullopt;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return std::nullopt;
    // Example: 1000 resident pages of 4096 bytes give 4,096,000 bytes.
    return residentPages * static_cast<std::uint64_t>(pageSize);
}

// The vendor identifier's file: the identifier's text, or this word when the
// device has none, and a line end.
constexpr std::string_view kNoVendorIdentifier = "none";

std::string vendorIdentifierFileText(const std::optional<std::string>& identifier) {
    // No identifier writes "none\n". A UUID writes its 36 characters and "\n".
    return std::string(identifier ? std::string_view(*identifier) : kNoVendorIdentifier) + "\n";
}

}  // namespace

KernelQueries KernelQueries::system() { return {unameMachine, statmResidentBytes}; }

DeviceInformation::DeviceInformation() { reset(); }

DeviceInformation& DeviceInformation::current() {
    static DeviceInformation information;
    return information;
}

// Between groups a hyphen is required, each group needs exactly its count of hex digits, which are
// upper-cased, and nothing may follow. Braces, a missing hyphen or a 37th character all give
// nothing.
std::optional<std::string> DeviceInformation::uuidString(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t group = 0; group < kUuidGroups.size(); ++group) {
        if (group > 0) {
            if (at >= text.size() || text[at] != '-') return std::nullopt;
            out += text[at++];
        }
        for (std::size_t i = 0; i < kUuidGroups[group]; ++i, ++at) {
            if (at >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[at]))) return std::nullopt;
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(text[at])));
        }
    }
    if (at != text.size()) return std::nullopt;
    return out;
}

std::optional<std::string> DeviceInformation::identifierForVendor() const {
    std::lock_guard lock(mutex_);
    return vendorIdentifier_;
}

// Clearing the identifier writes "none" to the file. An invalid text returns false with identifier
// and file untouched.
bool DeviceInformation::setIdentifierForVendor(const std::optional<std::string>& uuid) {
    std::optional<std::string> normalized;
    if (uuid) {
        normalized = uuidString(*uuid);
        if (!normalized) return false;
    }
    std::lock_guard lock(mutex_);
    vendorIdentifier_ = std::move(normalized);
    storeVendorIdentifier();
    return true;
}

void DeviceInformation::keepVendorIdentifierIn(std::filesystem::path file) {
    std::error_code error;
    const std::string text = FileSystem::current()->readFile(file, error);
    // The outer optional says whether the file held something usable, and the inner one whether
    // that is an identifier or "none".
    std::optional<std::optional<std::string>> found;
    // A lone "\n", or text not ending in a line end, counts as nothing usable.
    if (!error && text.size() > 1 && text.back() == '\n') {
        const std::string_view line(text.data(), text.size() - 1);
        if (line == kNoVendorIdentifier) found = std::optional<std::string>();
        else if (auto uuid = uuidString(std::string(line))) found = uuid;
    }
    // A missing file is not logged: a new identifier is simply written.
    if (!found && error != std::errc::no_such_file_or_directory)
        logLine(LogLevel::info, "The vendor identifier file " + file.string() + " " +
                                    (error ? "can't be read (" + error.message() + ")" : "holds no identifier") +
                                    ": a new identifier replaces it");
    std::lock_guard lock(mutex_);
    vendorIdentifierFile_ = std::move(file);
    // An identifier found in the file is taken without rewriting the file.
    if (found) {
        vendorIdentifier_ = std::move(*found);
        return;
    }
    vendorIdentifier_ = randomUuidString();
    storeVendorIdentifier();
}

void DeviceInformation::storeVendorIdentifier() const {
    if (!vendorIdentifierFile_) return;
    std::error_code error;
    // On a failed write, the in-memory identifier still changes.
    if (!writeFileAtomically(*vendorIdentifierFile_, vendorIdentifierFileText(vendorIdentifier_), error))
        logLine(LogLevel::info, "The vendor identifier can't be kept in " + vendorIdentifierFile_->string() + " (" +
                                    error.message() + "): it holds for this run only");
}

std::string DeviceInformation::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void DeviceInformation::setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

std::vector<std::string> DeviceInformation::preferredLanguages() const { return Locale::preferredLanguages(); }

void DeviceInformation::setPreferredLanguages(std::vector<std::string> languages) {
    Locale::setPreferredLanguages(std::move(languages));
}

bool DeviceInformation::isBatteryMonitoringEnabled() const {
    std::lock_guard lock(mutex_);
    return batteryMonitoring_;
}

void DeviceInformation::setBatteryMonitoringEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    batteryMonitoring_ = enabled;
    // Every call is recorded, even a repeat, so three calls give e.g. true, true, false.
    monitoringHistory_.push_back(enabled);
}

std::vector<bool> DeviceInformation::batteryMonitoringHistory() const {
    std::lock_guard lock(mutex_);
    return monitoringHistory_;
}

float DeviceInformation::batteryLevel() const {
    std::lock_guard lock(mutex_);
    return batteryMonitoring_ && battery_.state != BatteryState::unknown ? battery_.level : -1.0f;
}

BatteryState DeviceInformation::batteryState() const {
    std::lock_guard lock(mutex_);
    return batteryMonitoring_ ? battery_.state : BatteryState::unknown;
}

BatteryReading DeviceInformation::battery() const {
    std::lock_guard lock(mutex_);
    return battery_;
}

void DeviceInformation::setBattery(BatteryReading reading) {
    std::lock_guard lock(mutex_);
    battery_ = reading;
}

std::optional<std::string> DeviceInformation::machineSetting() const {
    // The query is copied under the lock and run after it is released, so a query that calls back
    // into this object doesn't deadlock. An empty function gives nothing.
    std::function<std::optional<std::string>()> query;
    {
        std::lock_guard lock(mutex_);
        query = kernel_.machine;
    }
    return query ? query() : std::nullopt;
}

std::optional<std::uint64_t> DeviceInformation::residentMemory() const {
    std::function<std::optional<std::uint64_t>()> query;
    {
        std::lock_guard lock(mutex_);
        query = kernel_.residentMemory;
    }
    return query ? query() : std::nullopt;
}

void DeviceInformation::setKernelQueries(KernelQueries queries) {
    std::lock_guard lock(mutex_);
    kernel_ = std::move(queries);
}

void DeviceInformation::reset() {
    // Drawn before locking. Dropping the file link leaves the old file's contents as they are, and
    // it is no longer written.
    auto vendorIdentifier = randomUuidString();
    std::lock_guard lock(mutex_);
    vendorIdentifier_ = std::move(vendorIdentifier);
    vendorIdentifierFile_.reset();
    name_ = "Phone";
    batteryMonitoring_ = false;
    monitoringHistory_.clear();
    battery_ = {};
    kernel_ = KernelQueries::system();
    Locale::setPreferredLanguages({"en-US"});
}
