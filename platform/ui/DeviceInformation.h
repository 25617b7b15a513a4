#pragma once
// What the device tells about itself beside Device.h: the identifier for the
// app's vendor, the device's name, the owner's preferred languages, the
// battery, and two kernel queries (the "hw.machine" setting and the app's
// resident memory). Set by the simulator ("sim/device") and by tests; read
// anywhere.
//
// The battery reads as the platform's does: while monitoring is off the level
// is -1 and the state unknown; with monitoring on they are the hardware's.
// Every change of the monitoring flag is kept in order (tests check that a
// reader switched it back).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The platform's battery states, with its numbering.
enum class BatteryState { unknown = 0, unplugged = 1, charging = 2, full = 3 };

struct BatteryReading {
    float level = 0.8f;  // 0 to 1
    BatteryState state = BatteryState::unplugged;
    bool operator==(const BatteryReading&) const = default;
};

// The kernel as the device information asks it; a test may script it.
struct KernelQueries {
    // The "hw.machine" setting's bytes as the kernel hands them over (with
    // their terminating zero byte), or nothing when it can't be read.
    std::function<std::optional<std::string>()> machine;
    // The app's resident memory in bytes, or nothing when it can't be read.
    std::function<std::optional<std::uint64_t>()> residentMemory;

    // The machine's own: uname's machine name and /proc/self/statm.
    static KernelQueries system();
};

class DeviceInformation {
public:
    static DeviceInformation& current();

    // The vendor identifier in its standard text form (upper-case hexadecimal,
    // 8-4-4-4-12), or nothing. A random one until keepVendorIdentifierIn.
    std::optional<std::string> identifierForVendor() const;
    // Takes a UUID text in either case, or nothing; false (and no change) for
    // any other text. Once kept in a file, the file is rewritten too.
    bool setIdentifierForVendor(const std::optional<std::string>& uuid);
    // From now on the vendor identifier lives in `file` (the device's own
    // data, so it stays the same across runs): the one found there, else a
    // new random one written at once. A file that can't be read or holds
    // anything else is logged and replaced; a failed write is logged, and the
    // identifier holds for this run only.
    void keepVendorIdentifierIn(std::filesystem::path file);
    // The standard text form of a UUID text in either case, or nothing.
    static std::optional<std::string> uuidString(const std::string& text);

    std::string name() const;
    void setName(std::string name);

    // The user's preferred languages: the locale setting (platform/foundation/Locale.h).
    std::vector<std::string> preferredLanguages() const;
    void setPreferredLanguages(std::vector<std::string> languages);

    bool isBatteryMonitoringEnabled() const;
    void setBatteryMonitoringEnabled(bool enabled);
    // Every value given to setBatteryMonitoringEnabled, in order.
    std::vector<bool> batteryMonitoringHistory() const;
    // -1 while monitoring is off or the state is unknown, as on the platform.
    float batteryLevel() const;
    BatteryState batteryState() const;
    // What the hardware reports, whether monitored or not.
    BatteryReading battery() const;
    void setBattery(BatteryReading reading);

    std::optional<std::string> machineSetting() const;
    std::optional<std::uint64_t> residentMemory() const;
    void setKernelQueries(KernelQueries queries);

    // Back to the defaults (a phone named "Phone" in "en-US", a new vendor
    // identifier kept in no file, battery 0.8 unplugged and unmonitored, the
    // machine's kernel).
    void reset();

private:
    DeviceInformation();
    // With mutex_ held: writes the identifier to its file, if it has one.
    void storeVendorIdentifier() const;

    mutable std::mutex mutex_;  // guards the fields below
    std::optional<std::string> vendorIdentifier_;
    std::optional<std::filesystem::path> vendorIdentifierFile_;
    std::string name_;
    bool batteryMonitoring_ = false;
    std::vector<bool> monitoringHistory_;
    BatteryReading battery_;
    KernelQueries kernel_;
};
