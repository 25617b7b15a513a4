#pragma once
// Starts the application as the platform would: reads the command line
// (ApplicationMainOptions.h), prepares the device (ApplicationMainStartup.h),
// makes the shared application and its delegate (by class name), the window
// with the bridge runtime's host view controller and web view, creates and
// loads the plugins, tells the delegate the launch finished, serves the web
// application over standard input and output, and runs the main loop until
// end of input.
//
// First of all, each standard stream found closed is opened on /dev/null
// (StandardStreams.h): a closed input is an input that ends at once.
//
// --help and --version print to standard output and end the process with 0
// (3 when the text can't be written); a start-up that fails says why on
// standard error and ends it with 2 (the command line, PELLORA_LOG or the
// configuration) or 1 (anything else, another program on the device root
// among them); a run whose standard output was closed from the start ends
// with 3 after those checks, before the device root is touched.

#include <optional>
#include <string>

int UIApplicationMain(int argc, char** argv, const std::optional<std::string>& principalClassName,
                      const std::string& delegateClassName);
