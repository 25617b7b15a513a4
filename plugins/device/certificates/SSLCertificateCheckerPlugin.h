#pragma once
// Lets the web application check that the TLS certificate a host presents for
// an HTTPS address has an expected SHA-256 fingerprint. The check runs and
// answers on the call thread.
//
// Settings: "connectTimeoutSeconds" (default 10) and "timeoutSeconds" (the
// whole check, default 30), positive numbers.

#include "platform/bridge/BridgePlugin.h"
#include "plugins/device/certificates/SSLCertificateChecker.h"

#include <string>
#include <vector>

class SSLCertificateCheckerPlugin final : public BridgePlugin {
public:
    SSLCertificateCheckerPlugin();
    SSLCertificateCheckerPlugin(BridgeHost* host, std::string pluginId, std::string pluginName);

    ExportedPlugin exportedPlugin() const override { return {identifier, jsName, pluginMethods}; }
    void load() override;
    bool invokeMethod(const std::string& name, const CallPtr& call) override;

    void checkCertificate(const CallPtr& call);

    // The time-outs of the plugin's settings.
    CertificateCheckTimeouts timeouts() const;

    const std::string identifier = "SSLCertificateCheckerPlugin";
    const std::string jsName = "SSLCertificateChecker";
    const std::vector<PluginMethodEntry> pluginMethods;
    const SSLCertificateChecker implementation{};
};
