#pragma once
// The bridge runtime's host view controller.

#include "platform/ui/ViewController.h"

class WebHostViewController : public ViewController {
public:
    using ViewController::ViewController;
};
