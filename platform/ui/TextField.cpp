/*
 * Orders a text field's sublayers by the device's system major version and ties the secure
 * container's capture exclusion to secure entry.
 */
#include "platform/ui/TextField.h"

#include "platform/ui/Device.h"

TextField::TextField() {
    auto textLayer = std::make_shared<Layer>();
    if (Device::current().systemMajorVersion() >= 17) {
        layer()->addSublayer(textLayer);
        layer()->addSublayer(secureContainer_);
    } else {
        layer()->addSublayer(secureContainer_);
        layer()->addSublayer(textLayer);
    }
}

bool TextField::isSecureTextEntry() const {
    std::lock_guard lock(mutex_);
    return secure_;
}

void TextField::setSecureTextEntry(bool secure) {
    {
        std::lock_guard lock(mutex_);
        secure_ = secure;
    }
    // Set outside the field's lock; the layer tree has its own lock.
    secureContainer_->setExcludesFromCapture(secure);
}
