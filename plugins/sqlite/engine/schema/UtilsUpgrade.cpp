#include "plugins/sqlite/engine/schema/UtilsUpgrade.h"

#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/statements/Transaction.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"

#include <optional>
#include <string_view>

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

// What a failure inside a version's transaction is raised as, after the rollback.
struct VersionFailure {
    CipherCase from;
    Case raisedAs;
    std::string_view prefix;
};

constexpr VersionFailure versionFailures[] = {
    // The connection's prefix for a failed statement, followed by a separating blank.
    {CipherCase::execute, Case::executeStatementsProcessFailed, "Failed in executeSQL :  "},
    {CipherCase::setVersion, Case::onUpgradeFailed, "Error: onUpgrade update version: "},
    {CipherCase::commitTransaction, Case::executeStatementsProcessFailed, "Error: onUpgrade: "},
};

// Undoes the version's transaction (when the engine has not already ended
// it) and raises the failure, with the rollback's message when it fails too.
[[noreturn]] void rollBackAndFail(UtilsSQLCipher::Transaction& transaction, const VersionFailure& failure,
                                  const std::string& message) {
    const std::string text = std::string(failure.prefix) + message;
    if (transaction.isOpen()) {
        if (auto rollbackFailure = transaction.rollback()) {
            throw UtilsUpgradeError(failure.raisedAs, "Error: onUpgrade: " + text + " " + *rollbackFailure);
        }
    }
    throw UtilsUpgradeError(failure.raisedAs, text);
}

// One transaction: the texts, then (when given) the user version, then the
// commit. Unexpected failures pass unchanged, the transaction rolled back.
void runInTransaction(SqliteConnection& db, const std::vector<std::string>& statements, std::optional<int> version) {
    std::optional<UtilsSQLCipher::Transaction> transaction;
    // Nothing of ours to undo, and a transaction already open is not ours to roll back.
    rethrowAs<UtilsUpgradeError>(Case::executeStatementsProcessFailed,
                                 {{CipherCase::beginTransaction, "Error: onUpgrade: "}},
                                 [&] { transaction.emplace(db, UtilsSQLCipher::Transaction::Flag::shown); });
    try {
        // The upgrade statements run as the app wrote them for its own schema change.
        for (const std::string& statement : statements)
            UtilsSQLCipher::execute(db, statement, UtilsSQLCipher::RemovalWatch::off);
        if (version) UtilsSQLCipher::setVersion(db, *version);
        transaction->commit();
    } catch (const CipherError& error) {
        for (const VersionFailure& failure : versionFailures) {
            if (error.is(failure.from)) rollBackAndFail(*transaction, failure, error.message());
        }
        throw;
    }
}

}  // namespace

namespace UtilsUpgrade {

void executeStatementsProcess(SqliteConnection& db, const std::vector<std::string>& statements) {
    runInTransaction(db, statements, std::nullopt);
}

void onUpgrade(SqliteConnection& db, const std::map<int, BridgeObject>& upgradeEntries, int currentVersion,
               int targetVersion) {
    printEngineLine("UtilsUpgrade.onUpgrade: from " + std::to_string(currentVersion) + " to " +
                    std::to_string(targetVersion));
    for (const auto& [version, entry] : upgradeEntries) {
        if (version <= currentVersion || version > targetVersion) continue;
        const auto statements = statementsOf(entry);
        if (!statements) throw UtilsUpgradeError(Case::onUpgradeFailed, "Error: onUpgrade statements not given");
        rethrowAs<UtilsUpgradeError>(
            Case::onUpgradeFailed,
            {{Case::executeStatementsProcessFailed, "Error: onUpgrade executeStatementProcess: "}},
            [&] { runInTransaction(db, *statements, version); });
    }
}

}  // namespace UtilsUpgrade
