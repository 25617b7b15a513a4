#pragma once
// The device plugin's reader of the device: memory, languages, model and
// system version, from the device stand-ins (platform/ui Device and
// DeviceInformation). No state; safe on any thread.

#include <cstdint>
#include <optional>
#include <string>

// Its own namespace: the platform's device stand-in is also called Device.
namespace device_plugin {

class Device {
public:
    // The app's resident memory in bytes; 0 when the kernel can't tell.
    std::uint64_t memoryUsed() const;
    // The first two characters of the first preferred language (fewer when it
    // is shorter); "" when there is no preferred language.
    std::string languageCode() const;
    // The first preferred language as it stands; "" when there is none.
    std::string languageTag() const;
    // The "hw.machine" setting's text up to its first zero byte, ill-formed
    // UTF-8 replaced by U+FFFD; "" when the setting can't be read.
    std::string modelIdentifier() const;
    // The system version as a number of two digits (at least) for each of
    // major, minor and patch (17.4.1 gives 170401); nothing when that number
    // doesn't fit.
    std::optional<std::int64_t> osVersionNumber() const;
};

}  // namespace device_plugin
