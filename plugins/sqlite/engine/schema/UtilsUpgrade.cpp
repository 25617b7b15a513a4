#include "plugins/sqlite/engine/schema/UtilsUpgrade.h"

#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"

#include <optional>

namespace {

using Case = UtilsUpgradeError::Case;
using CipherError = UtilsSQLCipherError;
using CipherCase = UtilsSQLCipherError::Case;

// The entry's "statements" when it is an array of texts.
std::optional<std::vector<std::string>> statementsOf(const BridgeObject& entry) {
    const auto found = entry.find("statements");
    if (found == entry.end() || !found->second.isArray()) return std::nullopt;
    std::vector<std::string> statements;
    for (const BridgeValue& statement : *found->second.getArray()) {
        if (!statement.isString()) return std::nullopt;
        statements.push_back(*statement.getString());
    }
    return statements;
}

bool transactionActive(Database& db) { return db.mDb && sqlite3_get_autocommit(db.mDb.get()) == 0; }

// Undoes the version's transaction; raises the failure built from `message`
// (with the rollback's message when the rollback fails too).
[[noreturn]] void rollBackAndFail(Database& db, Case errorCase, const std::string& message) {
    try {
        if (transactionActive(db)) UtilsSQLCipher::rollbackTransaction(db);
    } catch (const CipherError& rollback) {
        if (!rollback.is(CipherCase::rollbackTransaction)) throw;
        throw UtilsUpgradeError(errorCase, "Error: onUpgrade: " + message + " " + rollback.message());
    }
    db.isAvailableTransaction = false;
    throw UtilsUpgradeError(errorCase, message);
}

// Unexpected failures pass unchanged, but never leave the transaction open;
// a failing rollback does not replace the failure being raised.
void rollBackKeepingFailure(Database& db) {
    try {
        if (transactionActive(db)) UtilsSQLCipher::rollbackTransaction(db);
        db.isAvailableTransaction = false;
    } catch (const std::exception&) {
    }
}

// One transaction: the texts, then (when given) the user version, then the commit.
void runInTransaction(Database& db, const std::vector<std::string>& statements, std::optional<int> version) {
    try {
        UtilsSQLCipher::beginTransaction(db);
    } catch (const CipherError& error) {
        // Nothing of ours to undo, and a transaction already open is not ours to roll back.
        if (!error.is(CipherCase::beginTransaction)) throw;
        throw UtilsUpgradeError(Case::executeStatementsProcessFailed, "Error: onUpgrade: " + error.message());
    }
    db.isAvailableTransaction = true;
    try {
        for (const std::string& statement : statements) UtilsSQLCipher::execute(db, statement);
        if (version) UtilsSQLCipher::setVersion(db, *version);
        UtilsSQLCipher::commitTransaction(db);
    } catch (const CipherError& error) {
        if (error.is(CipherCase::execute)) {
            // The connection's prefix for a failed statement, followed by a separating blank.
            rollBackAndFail(db, Case::executeStatementsProcessFailed, "Failed in executeSQL :  " + error.message());
        }
        if (error.is(CipherCase::setVersion)) {
            rollBackAndFail(db, Case::onUpgradeFailed, "Error: onUpgrade update version: " + error.message());
        }
        if (error.is(CipherCase::commitTransaction)) {
            rollBackAndFail(db, Case::executeStatementsProcessFailed, "Error: onUpgrade: " + error.message());
        }
        rollBackKeepingFailure(db);
        throw;
    } catch (...) {
        rollBackKeepingFailure(db);
        throw;
    }
    db.isAvailableTransaction = false;
}

}  // namespace

namespace UtilsUpgrade {

void executeStatementsProcess(Database& db, const std::vector<std::string>& statements) {
    runInTransaction(db, statements, std::nullopt);
}

void onUpgrade(Database& db, const std::map<int, BridgeObject>& upgradeEntries, int currentVersion,
               int targetVersion) {
    printEngineLine("UtilsUpgrade.onUpgrade: from " + std::to_string(currentVersion) + " to " +
                    std::to_string(targetVersion));
    for (const auto& [version, entry] : upgradeEntries) {
        if (version <= currentVersion || version > targetVersion) continue;
        const auto statements = statementsOf(entry);
        if (!statements) throw UtilsUpgradeError(Case::onUpgradeFailed, "Error: onUpgrade statements not given");
        try {
            runInTransaction(db, *statements, version);
        } catch (const UtilsUpgradeError& error) {
            if (!error.is(Case::executeStatementsProcessFailed)) throw;
            throw UtilsUpgradeError(Case::onUpgradeFailed,
                                    "Error: onUpgrade executeStatementProcess: " + error.message());
        }
    }
}

}  // namespace UtilsUpgrade
