#include "platform/ui/Device.h"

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
    NotificationCenter::defaultCenter().post(UIDeviceOrientationDidChangeNotification);
}
int Device::systemMajorVersion() const {
    std::lock_guard lock(mutex_);
    return systemMajorVersion_;
}
void Device::setSystemMajorVersion(int version) {
    std::lock_guard lock(mutex_);
    systemMajorVersion_ = version;
}
void Device::reset() {
    std::lock_guard lock(mutex_);
    idiom_ = DeviceIdiom::phone;
    screen_ = {390, 844};
    orientation_ = DeviceOrientation::portrait;
    systemMajorVersion_ = 17;
}
