#pragma once
// Starts the application as the platform would: makes the shared
// application and its delegate (by class name), the window with the bridge
// runtime's host view controller and web view, creates and loads the plugins,
// tells the delegate the launch finished, serves the web application over
// standard input and output, and runs the main loop until end of input.
//
// Options: --root DIR (the simulated device; created on first run),
// --config FILE (default: the bundle's pellora.config.json), --manual-clock
// (the main queue runs on a clock that only "sim/advanceClock" {ms} moves).

#include <optional>
#include <string>

int UIApplicationMain(int argc, char** argv, const std::optional<std::string>& principalClassName,
                      const std::string& delegateClassName);
