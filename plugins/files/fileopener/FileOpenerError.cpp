/*
 * Maps each error case to a fixed message and a decimal code text. The constructor stores both,
 * and reject passes them on to the call. Only the superseded case has no code.
 */
#include "plugins/files/fileopener/FileOpenerError.h"

namespace {

struct Text {
    const char* message;
    const char* code;
};

Text textOf(FileOpenerError::Case errorCase) {
    using Case = FileOpenerError::Case;
    switch (errorCase) {
    case Case::bridgeNotFound: return {"Internal error. Bridge not found!", "1"};
    case Case::missingFilePath: return {"Must provide a filePath", "2"};
    case Case::missingExtension: return {"Failed to determine the file type because extension is missing", "2"};
    case Case::previewFailed: return {"Failed to open the file preview", "8"};
    case Case::fileNotFound: return {"File does not exist", "9"};
    case Case::unknownFileType: return {"Failed to determine type of the file to open", "10"};
    case Case::viewNotFound: return {"Internal error. View not found!", "1"};
    case Case::superseded: break;
    }
    // Only superseded reaches this line, through its break. Its null code leaves code_ empty, so a
    // superseded call is rejected with a message and no code.
    return {"Operation superseded by a newer call", nullptr};
}

}  // namespace

FileOpenerError::FileOpenerError(Case errorCase) : std::runtime_error(textOf(errorCase).message), case_(errorCase) {
    if (const char* code = textOf(errorCase).code) code_ = code;
}

void FileOpenerError::reject(BridgeCall& call) const { call.reject(what(), code_); }
