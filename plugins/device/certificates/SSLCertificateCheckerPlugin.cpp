/*
 * Exposes a single promise method through a static table and checks that the url and fingerprint
 * options are present. It then hands the work to the SSLCertificateChecker member. Time-outs are
 * read from settings on each call, converted from seconds by secondsSetting.
 */
#include "plugins/device/certificates/SSLCertificateCheckerPlugin.h"

#include "platform/bridge/BridgeLog.h"

#include <cmath>

namespace {

const std::vector<PluginMethod<SSLCertificateCheckerPlugin>>& methodTable() {
    static const std::vector<PluginMethod<SSLCertificateCheckerPlugin>> table{
        {"checkCertificate", MethodReturnKind::promise, &SSLCertificateCheckerPlugin::checkCertificate},
    };
    return table;
}

// The plugin's log lines: the high-voltage sign, two blanks, its name and a hyphen.
void log(std::string_view message) { BridgeLog({"\u26A1\uFE0F  SSLCertificateChecker -", message}); }

// A positive number of seconds under the key, else the fallback.
std::chrono::milliseconds secondsSetting(const PluginSettings& settings, const std::string& key,
                                         std::chrono::milliseconds fallback) {
    // 86,400 seconds is 86,400,000 ms, well within long long. Without the cap, a value such as
    // 1e300 would overflow the cast.
    constexpr double longest = 24.0 * 3600;  // keeps the conversion in range
    const auto seconds = settings.settingDouble(key);
    // A missing, NaN, infinite, zero or negative setting uses the fallback.
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return fallback;
    // Rounds up, so 2.5 gives 2500 ms and 0.0004 gives 1 ms; a positive setting never becomes
    // zero.
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(std::min(*seconds, longest) * 1000)));
}

}  // namespace

SSLCertificateCheckerPlugin::SSLCertificateCheckerPlugin() : pluginMethods(methodEntries(methodTable())) {}

SSLCertificateCheckerPlugin::SSLCertificateCheckerPlugin(BridgeHost* host, std::string pluginId,
                                                         std::string pluginName)
    : BridgePlugin(host, std::move(pluginId), std::move(pluginName)), pluginMethods(methodEntries(methodTable())) {}

bool SSLCertificateCheckerPlugin::invokeMethod(const std::string& name, const CallPtr& call) {
    return invokeFromTable(*this, methodTable(), name, call);
}

void SSLCertificateCheckerPlugin::load() { log("Loading plugin"); }

// Settings are read on every check, so a changed setting applies to the next call.
CertificateCheckTimeouts SSLCertificateCheckerPlugin::timeouts() const {
    const CertificateCheckTimeouts defaults;
    return {secondsSetting(pluginSettings(), "connectTimeoutSeconds", defaults.connect),
            secondsSetting(pluginSettings(), "timeoutSeconds", defaults.total)};
}

void SSLCertificateCheckerPlugin::checkCertificate(const CallPtr& call) {
    const auto url = call->stringOption("url");
    const auto fingerprint = call->stringOption("fingerprint");
    // Only absence is rejected; empty strings pass on to the checker.
    if (!url || !fingerprint) {
        call->reject("Must provide url and fingerprint");
        return;
    }
    // Blocks the call thread for up to the total time-out. Failures inside the check still
    // resolve, as an object with "error", never as a rejection.
    call->resolve(implementation.checkCertificate(*url, *fingerprint, timeouts()));
}
