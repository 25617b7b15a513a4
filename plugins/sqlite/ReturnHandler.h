#pragma once
// Answers the database plugin's calls: a message rejects with the message
// alone (no code, no error, no data); no message resolves with the result
// under its kind's key. Holds no data.

#include <optional>
#include <string>

#include "platform/bridge/BridgeCall.h"

// The kinds of result a call is resolved with; each but `none` is the key
// the result is sent under.
enum class ResultKind { none, result, changes, values, value, version, url, path, syncDate, exportObject };

class ReturnHandler {
public:
    ReturnHandler() = default;

    void rReject(const CallPtr& call, const std::string& message) const;

    // Resolves with the value under the kind's key ({} for none), moved in.
    void rKind(const CallPtr& call, ResultKind kind, BridgeValue value) const;

    // Resolve without data.
    void rVoid(const CallPtr& call, const std::optional<std::string>& message = std::nullopt) const;
    void rResult(const CallPtr& call, bool result, const std::optional<std::string>& message = std::nullopt) const;

private:
    void answer(const CallPtr& call, ResultKind kind, BridgeValue value,
                const std::optional<std::string>& message) const;
};
