#pragma once
// Versioned upgrades of an open connection. Stateless.
//
// Each version's statements and its user version run in one transaction: a
// version is applied whole or not at all, and the versions before a failed
// one stay committed (undoing those is the caller's backup copy). Every
// failure of a version, its rollback failing included, is onUpgradeFailed,
// so the caller always knows to restore its backup.

#include "platform/values/BridgeValue.h"
#include "plugins/sqlite/engine/EngineError.h"
#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"

#include <map>
#include <string>
#include <vector>

enum class UtilsUpgradeErrorCase { onUpgradeFailed, executeStatementsProcessFailed };

struct UtilsUpgradeErrorTraits {
    using Case = UtilsUpgradeErrorCase;
    static constexpr std::string_view typeName = "UtilsUpgradeError";
    static constexpr std::string_view caseNames[] = {"onUpgradeFailed", "executeStatementsProcessFailed"};
};

using UtilsUpgradeError = EngineError<UtilsUpgradeErrorTraits>;

namespace UtilsUpgrade {

// The entry point of the connection's open: runs, in ascending order, every
// version v of the entries with currentVersion < v <= targetVersion. Each
// entry's "statements" must be an array of texts ("Error: onUpgrade
// statements not given" otherwise). Prints
// "UtilsUpgrade.onUpgrade: from <current> to <target>".
// Fails with onUpgradeFailed: "Error: onUpgrade executeStatementProcess: " +
// the version's message, or "Error: onUpgrade update version: " + the
// statement layer's message. Failures of other kinds pass unchanged.
void onUpgrade(SqliteConnection& db, const std::map<int, BridgeObject>& upgradeEntries, int currentVersion,
               int targetVersion);

// Runs the texts in order, each through the statement layer's execute, in
// one transaction. Fails with executeStatementsProcessFailed after the
// rollback: "Failed in executeSQL : " + " " + a statement's message,
// "Error: onUpgrade: " + a failed begin or commit's message, or, when the
// rollback fails too, "Error: onUpgrade: " + that message + " " + the
// rollback's message. isAvailableTransaction is set while it runs and stays
// set only when the rollback failed.
void executeStatementsProcess(SqliteConnection& db, const std::vector<std::string>& statements);

}  // namespace UtilsUpgrade
