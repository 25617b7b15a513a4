#pragma once
// The connection manager's own error: the single case `failed` with a message.

#include "plugins/sqlite/engine/EngineError.h"

enum class PelloraSQLiteErrorCase { failed };

struct PelloraSQLiteErrorTraits {
    using Case = PelloraSQLiteErrorCase;
    static constexpr std::string_view typeName = "PelloraSQLiteError";
    static constexpr std::string_view caseNames[] = {"failed"};
};

class PelloraSQLiteError : public EngineError<PelloraSQLiteErrorTraits> {
public:
    using EngineError::EngineError;
    explicit PelloraSQLiteError(std::string message) : EngineError(Case::failed, std::move(message)) {}
};
