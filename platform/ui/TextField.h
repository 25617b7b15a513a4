#pragma once
// A text field, with secure entry.
//
// Like the platform's, its layer holds the field's own sublayers from the
// start: the text layer and the secure container, in which the typed text is
// drawn. While secure entry is on, the secure container excludes captures:
// what is drawn inside it (any layer moved below it, too) is left out of
// screenshots and recordings. Systems before 17 put the secure container
// first among the sublayers; 17 and later put it last (the system version is
// read from the current device when the field is made).

#include <memory>
#include <string>

#include "platform/ui/View.h"

class TextField : public View {
public:
    TextField();

    bool isSecureTextEntry() const;
    void setSecureTextEntry(bool secure);
    // The sublayer whose content secure entry keeps out of captures.
    const std::shared_ptr<Layer>& secureContainerLayer() const { return secureContainer_; }

    std::string typeName() const override { return "TextField"; }

private:
    const std::shared_ptr<Layer> secureContainer_ = std::make_shared<Layer>();
    bool secure_ = false;  // guarded by mutex_
};
