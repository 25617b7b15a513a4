#include "plugins/sqlite/ReturnHandler.h"

void ReturnHandler::rReject(const CallPtr& call, const std::string& message) const { call->reject(message); }

void ReturnHandler::answer(const CallPtr& call, const char* key, BridgeValue value,
                           const std::optional<std::string>& message) const {
    if (message) {
        call->reject(*message);
        return;
    }
    // Moved in, not listed: a braced list would copy every row of a large result.
    BridgeObject data;
    data.emplace(key, std::move(value));
    call->resolve(std::move(data));
}

void ReturnHandler::rVoid(const CallPtr& call, const std::optional<std::string>& message) const {
    if (message) call->reject(*message);
    else call->resolve();
}

void ReturnHandler::rResult(const CallPtr& call, bool result, const std::optional<std::string>& message) const {
    answer(call, "result", result, message);
}
void ReturnHandler::rChanges(const CallPtr& call, BridgeObject changes, const std::optional<std::string>& message) const {
    answer(call, "changes", std::move(changes), message);
}
void ReturnHandler::rValues(const CallPtr& call, BridgeArray values, const std::optional<std::string>& message) const {
    answer(call, "values", std::move(values), message);
}
void ReturnHandler::rValue(const CallPtr& call, const std::string& value, const std::optional<std::string>& message) const {
    answer(call, "value", value, message);
}
void ReturnHandler::rVersion(const CallPtr& call, std::int64_t version, const std::optional<std::string>& message) const {
    answer(call, "version", static_cast<long long>(version), message);
}
void ReturnHandler::rUrl(const CallPtr& call, const std::string& url, const std::optional<std::string>& message) const {
    answer(call, "url", url, message);
}
void ReturnHandler::rPath(const CallPtr& call, const std::string& path, const std::optional<std::string>& message) const {
    answer(call, "path", path, message);
}
void ReturnHandler::rSyncDate(const CallPtr& call, std::int64_t syncDate,
                              const std::optional<std::string>& message) const {
    answer(call, "syncDate", static_cast<long long>(syncDate), message);
}
void ReturnHandler::rExport(const CallPtr& call, BridgeObject exported, const std::optional<std::string>& message) const {
    answer(call, "export", std::move(exported), message);
}
