// Every plugin class of the program, registered by its exported class name.
#include "platform/bridge/PluginRegistry.h"
#include "plugins/device/biometric/BiometricAuthNative.h"
#include "plugins/device/certificates/SSLCertificateCheckerPlugin.h"
#include "plugins/device/device/DevicePlugin.h"
#include "plugins/device/geolocation/GeolocationPlugin.h"
#include "plugins/device/preferences/PreferencesPlugin.h"
#include "plugins/device/securestorage/SecureStoragePlugin.h"
#include "plugins/files/camera/PLRCameraPlugin.h"
#include "plugins/files/fileopener/FileOpenerPlugin.h"
#include "plugins/device/privacyscreen/PrivacyScreenPlugin.h"
#include "plugins/device/push/PushNotificationsPlugin.h"
#include "plugins/files/filesystem/FilesystemPlugin.h"
#include "plugins/shell/app/AppPlugin.h"
#include "plugins/shell/browser/BrowserPlugin.h"
#include "plugins/shell/haptics/HapticsPlugin.h"
#include "plugins/shell/keyboard/KeyboardPlugin.h"
#include "plugins/shell/orientation/ScreenOrientationPlugin.h"
#include "plugins/shell/share/SharePlugin.h"
#include "plugins/shell/splashscreen/SplashScreenPlugin.h"
#include "plugins/shell/statusbar/StatusBarPlugin.h"
#include "plugins/sqlite/PelloraSQLitePlugin.h"

namespace {
// Each object exists only for its construction: it sits in an unnamed namespace and is never read,
// so the variable names carry no meaning. Each string matches its class's own name.
const PluginClass<AppPlugin> appPlugin("AppPlugin");
// The class and its string keep the PLR prefix; only the variable drops it.
const PluginClass<PLRBrowserPlugin> browserPlugin("PLRBrowserPlugin");
const PluginClass<HapticsPlugin> hapticsPlugin("HapticsPlugin");
const PluginClass<KeyboardPlugin> keyboardPlugin("KeyboardPlugin");
const PluginClass<ScreenOrientationPlugin> screenOrientationPlugin("ScreenOrientationPlugin");
const PluginClass<SharePlugin> sharePlugin("SharePlugin");
const PluginClass<SplashScreenPlugin> splashScreenPlugin("SplashScreenPlugin");
const PluginClass<StatusBarPlugin> statusBarPlugin("StatusBarPlugin");
// The benches construct this plugin and FilesystemPlugin directly, with the same first name as
// registered here.
const PluginClass<PelloraSQLitePlugin> pelloraSQLitePlugin("PelloraSQLitePlugin");
const PluginClass<SecureStoragePlugin> secureStoragePlugin("SecureStoragePlugin");
const PluginClass<SSLCertificateCheckerPlugin> sslCertificateCheckerPlugin("SSLCertificateCheckerPlugin");
// The only registration whose name does not end in Plugin.
const PluginClass<BiometricAuthNative> biometricAuthNative("BiometricAuthNative");
const PluginClass<DevicePlugin> devicePlugin("DevicePlugin");
const PluginClass<PreferencesPlugin> preferencesPlugin("PreferencesPlugin");
const PluginClass<GeolocationPlugin> geolocationPlugin("GeolocationPlugin");
// As with the browser plugin, the registered name is PLRCameraPlugin, not the variable's
// cameraPlugin.
const PluginClass<PLRCameraPlugin> cameraPlugin("PLRCameraPlugin");
const PluginClass<FileOpenerPlugin> fileOpenerPlugin("FileOpenerPlugin");
const PluginClass<PrivacyScreenPlugin> privacyScreenPlugin("PrivacyScreenPlugin");
const PluginClass<PushNotificationsPlugin> pushNotificationsPlugin("PushNotificationsPlugin");
// Adding a plugin means including its header above and adding one line like these.
const PluginClass<FilesystemPlugin> filesystemPlugin("FilesystemPlugin");
}  // namespace
