// The error's text form and generic description, shared by every layer.
#include "plugins/sqlite/engine/EngineError.h"

#include "plugins/sqlite/engine/secret/KeychainWrapper.h"
#include "plugins/sqlite/engine/files/UtilsFile.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "plugins/sqlite/engine/secret/DatabaseStateProbe.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(EngineError, TextFormQuotesTheMessage) {
    struct Case {
        const char* message;
        const char* textForm;
    };
    const std::vector<Case> cases = {
        {"Not a SQL type", R"(execute(message: "Not a SQL type"))"},
        {"", R"(execute(message: ""))"},
        {"say \"hi\"", R"(execute(message: "say \"hi\""))"},
        {"back\\slash", R"(execute(message: "back\\slash"))"},
        {"line\nbreak\ttab\rreturn", R"(execute(message: "line\nbreak\ttab\rreturn"))"},
        {"bell\x07 escape\x1B", R"(execute(message: "bell\u{7} escape\u{1B}"))"},
        {"caf\xC3\xA9", "execute(message: \"caf\xC3\xA9\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorTextForm(UtilsSQLCipherError(UtilsSQLCipherError::Case::execute, c.message)), c.textForm);
    }
}

TEST(EngineError, CasesWithoutMessageAndOtherErrors) {
    EXPECT_EQ(errorTextForm(UtilsSQLCipherError(UtilsSQLCipherError::Case::bindFailed)), "bindFailed");
    EXPECT_EQ(errorTextForm(UtilsFileError(UtilsFileError::Case::getFilePathFailed)), "getFilePathFailed");
    EXPECT_EQ(errorTextForm(KeychainWrapperError(KeychainErrorType::itemNotFound)), "itemNotFound");
    EXPECT_EQ(errorTextForm(std::runtime_error("platform says no")), "platform says no");
}

TEST(EngineError, GenericDescriptionNamesTypeAndCaseButNotTheMessage) {
    const UtilsFileError error(UtilsFileError::Case::getFolderURLFailed, "secret detail");
    EXPECT_EQ(errorGenericDescription(error), "The operation could not be completed. (UtilsFileError.getFolderURLFailed)");
    EXPECT_EQ(errorGenericDescription(std::runtime_error("x")), "x");
}

TEST(EngineError, CaseNamesFollowTheEnumerations) {
    EXPECT_EQ(UtilsSQLCipherError::nameOf(UtilsSQLCipherError::Case::openOrCreateDatabase), "openOrCreateDatabase");
    EXPECT_EQ(UtilsSQLCipherError::nameOf(UtilsSQLCipherError::Case::returningWorkAround), "returningWorkAround");
    EXPECT_EQ(static_cast<int>(UtilsSQLCipherError::Case::bindFailed), 24);
    EXPECT_EQ(UtilsSQLCipherError::nameOf(UtilsSQLCipherError::Case::bindFailed), "bindFailed");
    EXPECT_EQ(UtilsFileError::nameOf(UtilsFileError::Case::getDatabaseLocationURLFailed), "getDatabaseLocationURLFailed");
    EXPECT_EQ(UtilsFileError::nameOf(UtilsFileError::Case::copyFromNamesFailed), "copyFromNamesFailed");
    EXPECT_EQ(KeychainWrapperError::nameOf(KeychainErrorType::unableToConvertToString), "unableToConvertToString");
}

TEST(EngineError, WhatIsTheMessageOrTheCaseName) {
    EXPECT_STREQ(UtilsSQLCipherError(UtilsSQLCipherError::Case::close, "boom").what(), "boom");
    EXPECT_STREQ(UtilsFileError(UtilsFileError::Case::copyFileFailed).what(), "copyFileFailed");
}

TEST(EngineError, DatabaseStateNames) {
    const std::vector<std::pair<DatabaseState, const char*>> names = {
        {DatabaseState::DOESNOTEXIST, "DOESNOTEXIST"}, {DatabaseState::UNENCRYPTED, "UNENCRYPTED"},
        {DatabaseState::ENCRYPTEDSECRET, "ENCRYPTEDSECRET"}, {DatabaseState::ENCRYPTEDGLOBALSECRET, "ENCRYPTEDGLOBALSECRET"},
        {DatabaseState::UNKNOWN, "UNKNOWN"}, {DatabaseState::ERROR, "ERROR"}};
    for (const auto& [state, name] : names) EXPECT_EQ(databaseStateName(state), name);
}

}  // namespace
