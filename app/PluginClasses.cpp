// Every plugin class of the program, registered by its exported class name.
#include "platform/bridge/PluginRegistry.h"
#include "plugins/shell/app/AppPlugin.h"
#include "plugins/shell/splashscreen/SplashScreenPlugin.h"
#include "plugins/shell/statusbar/StatusBarPlugin.h"

namespace {
const PluginClass<AppPlugin> appPlugin("AppPlugin");
const PluginClass<SplashScreenPlugin> splashScreenPlugin("SplashScreenPlugin");
const PluginClass<StatusBarPlugin> statusBarPlugin("StatusBarPlugin");
}  // namespace
