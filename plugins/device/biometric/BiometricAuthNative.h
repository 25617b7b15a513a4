#pragma once
// Biometric authentication for the web application over the local
// authentication stand-in: whether biometrics can be used now, and the
// system's prompt. A fresh context per call; platform error codes travel as
// stable code names. Stores nothing, reads no configuration, sends no events.

#include <map>
#include <string>
#include <vector>

#include "platform/bridge/BridgePlugin.h"
#include "platform/bridge/WeakSelf.h"
#include "platform/security/LocalAuthentication.h"

class BiometricAuthNative final : public BridgePlugin {
public:
    BiometricAuthNative();
    BiometricAuthNative(BridgeHost* host, std::string pluginId, std::string pluginName);

    ExportedPlugin exportedPlugin() const override { return {identifier, jsName, pluginMethods}; }
    bool invokeMethod(const std::string& name, const CallPtr& call) override;

    // Resolves at once on the call thread with the nine-key availability
    // report; never rejects.
    void checkBiometry(const CallPtr& call);
    // Starts the prompt and returns; the answer (a resolve without data, or a
    // rejection with the error's description and code name) is given once, on
    // the main queue.
    void internalAuthenticate(const CallPtr& call);

    const std::string identifier = "BiometricAuthNative";
    const std::string jsName = "BiometricAuthNative";
    const std::vector<PluginMethodEntry> pluginMethods;
    // Platform error code to code name.
    const std::map<int, std::string> biometryErrorCodeMap;

private:
    // The map's name for a code, or nothing.
    const std::string* codeName(int code) const;
    void answerEvaluation(const CallPtr& call, bool success, const std::optional<LAError>& error) const;

    WeakSelf<BiometricAuthNative> weakSelf_{this};
};
