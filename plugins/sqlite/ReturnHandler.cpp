/*
 * Maps each result kind to the key it is answered under, and answers calls. A message rejects the
 * call with that message alone; the none kind resolves without data; any other kind resolves with
 * a one-key object holding the value. rKind, rVoid and rResult all go through answer, while
 * rReject calls reject directly.
 */
#include "plugins/sqlite/ReturnHandler.h"

namespace {

const char* keyOf(ResultKind kind) {
    switch (kind) {
    case ResultKind::none: return nullptr;
    case ResultKind::result: return "result";
    case ResultKind::changes: return "changes";
    case ResultKind::values: return "values";
    case ResultKind::value: return "value";
    case ResultKind::version: return "version";
    case ResultKind::url: return "url";
    case ResultKind::path: return "path";
    case ResultKind::syncDate: return "syncDate";
    case ResultKind::exportObject: return "export";
    }
    // This is reached only for a value outside the enum, which is then treated like none.
    return nullptr;
}

}  // namespace

void ReturnHandler::rReject(const CallPtr& call, const std::string& message) const { call->reject(message); }

void ReturnHandler::rKind(const CallPtr& call, ResultKind kind, BridgeValue value) const {
    answer(call, kind, std::move(value), std::nullopt);
}

void ReturnHandler::answer(const CallPtr& call, ResultKind kind, BridgeValue value,
                           const std::optional<std::string>& message) const {
    // A message takes priority, so the kind and value are ignored when one is given.
    if (message) {
        call->reject(*message);
        return;
    }
    const char* key = keyOf(kind);
    if (key == nullptr) {
        call->resolve();
        return;
    }
    // Moved in, not listed: a braced list would copy every row of a large result.
    BridgeObject data;
    data.emplace(key, std::move(value));
    call->resolve(std::move(data));
}

void ReturnHandler::rVoid(const CallPtr& call, const std::optional<std::string>& message) const {
    answer(call, ResultKind::none, {}, message);
}
void ReturnHandler::rResult(const CallPtr& call, bool result, const std::optional<std::string>& message) const {
    answer(call, ResultKind::result, result, message);
}
