#pragma once
// The errors the file opener rejects with: a case, its message and its code
// (a bare decimal text; none for a superseded call).

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/bridge/BridgeCall.h"

class FileOpenerError : public std::runtime_error {
public:
    enum class Case {
        bridgeNotFound,    // "1"
        missingFilePath,   // "2"
        missingExtension,  // "2"
        previewFailed,     // "8"
        fileNotFound,      // "9"
        unknownFileType,   // "10"
        viewNotFound,      // "1"
        superseded,        // a newer call took over the preview
    };

    explicit FileOpenerError(Case errorCase);

    Case errorCase() const { return case_; }
    const std::optional<std::string>& code() const { return code_; }
    // Rejects the call with the message and the code.
    void reject(BridgeCall& call) const;

private:
    Case case_;
    std::optional<std::string> code_;
};
