/*
 * Holds the one current device's idiom, screen size, orientation and system version, each read and
 * written under one mutex. Only an orientation change posts a notification, and reset restores the
 * defaults without posting.
 */
#include "platform/ui/Device.h"

#include <charconv>

#include "platform/foundation/NotificationCenter.h"

Device& Device::current() {
    static Device device;
    return device;
}

DeviceIdiom Device::idiom() const {
    std::lock_guard lock(mutex_);
    return idiom_;
}
void Device::setIdiom(DeviceIdiom idiom) {
    std::lock_guard lock(mutex_);
    idiom_ = idiom;
}
Size Device::screenSize() const {
    std::lock_guard lock(mutex_);
    return screen_;
}
void Device::setScreenSize(Size size) {
    std::lock_guard lock(mutex_);
    screen_ = size;
}
DeviceOrientation Device::orientation() const {
    std::lock_guard lock(mutex_);
    return orientation_;
}
void Device::setOrientation(DeviceOrientation orientation) {
    {
        std::lock_guard lock(mutex_);
        if (orientation_ == orientation) return;
        orientation_ = orientation;
    }
    // Posted after the lock is released, so observers can read the device without blocking on the
    // mutex. Setting the same orientation posts nothing.
    NotificationCenter::defaultCenter().post(UIDeviceOrientationDidChangeNotification);
}
std::string Device::systemVersion() const {
    std::lock_guard lock(mutex_);
    return systemVersion_;
}
void Device::setSystemVersion(std::string version) {
    std::lock_guard lock(mutex_);
    systemVersion_ = std::move(version);
}
int Device::systemMajorVersion() const {
    std::lock_guard lock(mutex_);
    int major = 0;
    // from_chars stops at the first non-digit, so "17.4.1" gives 17. Text with no leading number
    // leaves major at 0.
    std::from_chars(systemVersion_.data(), systemVersion_.data() + systemVersion_.size(), major);
    return major;
}
void Device::setSystemMajorVersion(int version) {
    std::lock_guard lock(mutex_);
    systemVersion_ = std::to_string(version) + ".0";
}
void Device::reset() {
    std::lock_guard lock(mutex_);
    idiom_ = DeviceIdiom::phone;
    screen_ = {390, 844};
    orientation_ = DeviceOrientation::portrait;
    systemVersion_ = kDefaultSystemVersion;
}
