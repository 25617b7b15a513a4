// The statement and transaction methods of the plugin.
#include "plugins/sqlite/PelloraSQLitePlugin.h"

#include <algorithm>

// Required options are checked first, database and then statements, and the optional flags are
// read only once both have passed.
void PelloraSQLitePlugin::execute(const CallPtr& call) {
    const std::string prefix = "Execute: ";
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, prefix + "Must provide a database name");
    auto statements = requiredText(call, "statements");
    // An empty statements text is rejected as missing, while an empty database name is passed on
    // unchecked.
    if (!statements || statements->empty()) return retHandler.rReject(call, prefix + "Must provide raw SQL statements");
    // transaction defaults to true and readonly to false, both before the manager sees the call.
    const bool transaction = call->boolOption("transaction", true);
    const bool readOnly = call->boolOption("readonly", false);
    withManager(call, prefix, [&](PelloraSQLite& manager) {
        retHandler.rChanges(call, manager.execute(*dbName, *statements, transaction, readOnly));
    });
}

void PelloraSQLitePlugin::executeSet(const CallPtr& call) {
    const std::string prefix = "ExecuteSet: ";
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, prefix + "Must provide a database name");
    auto* set = findValue(call->optionMap(), "set");
    // std::all_of is true for an empty array, so [] passes this check and is caught by the
    // separate non-empty message below.
    const bool allObjects = set && set->isArray() &&
                            std::all_of(set->getArray()->begin(), set->getArray()->end(),
                                        [](const BridgeValue& entry) { return entry.isObject(); });
    if (!allObjects) return retHandler.rReject(call, prefix + "Must provide a set of SQL statements");
    const BridgeArray& entries = *set->getArray();
    if (entries.empty()) return retHandler.rReject(call, prefix + "Must provide a non-empty set of SQL statements");
    for (const auto& entry : entries) {
        const BridgeObject& object = *entry.getObject();
        // Each entry needs both keys, so {statement: "..."} without values is rejected. The types
        // of the two values are not checked here and go to the manager as given.
        if (object.empty() || !object.count("statement") || !object.count("values")) {
            return retHandler.rReject(call, prefix + "Must provide a set as Array of {statement,values}");
        }
    }
    const bool transaction = call->boolOption("transaction", true);
    const bool readOnly = call->boolOption("readonly", false);
    // returnMode defaults to "no" and is handed on unchecked; run reads it the same way.
    const std::string returnMode = call->stringOption("returnMode", "no");
    withManager(call, prefix, [&](PelloraSQLite& manager) {
        retHandler.rChanges(call, manager.executeSet(*dbName, entries, transaction, readOnly, returnMode));
    });
}

void PelloraSQLitePlugin::run(const CallPtr& call) {
    const std::string prefix = "Run: ";
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, prefix + "Must provide a database name");
    auto statement = requiredText(call, "statement");
    if (!statement) return retHandler.rReject(call, prefix + "Must provide a SQL statement");
    auto* values = findValue(call->optionMap(), "values");
    // A missing or non-array values option is rejected, but an empty array is accepted for
    // statements with no parameters.
    if (!values || !values->isArray()) return retHandler.rReject(call, prefix + "Must provide an Array of values");
    const bool transaction = call->boolOption("transaction", true);
    const bool readOnly = call->boolOption("readonly", false);
    const std::string returnMode = call->stringOption("returnMode", "no");
    withManager(call, prefix, [&](PelloraSQLite& manager) {
        retHandler.rChanges(
            call, manager.run(*dbName, *statement, *values->getArray(), transaction, readOnly, returnMode));
    });
}

// Reads no transaction option, only readonly, and answers with rValues rather than the changes
// answer the other statement methods give.
void PelloraSQLitePlugin::query(const CallPtr& call) {
    const std::string prefix = "Query: ";
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, prefix + "Must provide a database name");
    auto statement = requiredText(call, "statement");
    if (!statement) return retHandler.rReject(call, prefix + "Must provide a query statement");
    auto* values = findValue(call->optionMap(), "values");
    if (!values || !values->isArray()) return retHandler.rReject(call, prefix + "Must provide an Array of value");
    const bool readOnly = call->boolOption("readonly", false);
    withManager(call, prefix, [&](PelloraSQLite& manager) {
        retHandler.rValues(call, manager.query(*dbName, *statement, *values->getArray(), readOnly));
    });
}

// The begin, commit and rollback methods share one shape: only the database name is required, and
// the manager's changes result is returned through rChanges.
void PelloraSQLitePlugin::beginTransaction(const CallPtr& call) {
    const std::string prefix = "BeginTransaction: ";
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, prefix + "Must provide a database name");
    withManager(call, prefix,
                [&](PelloraSQLite& manager) { retHandler.rChanges(call, manager.beginTransaction(*dbName)); });
}

void PelloraSQLitePlugin::commitTransaction(const CallPtr& call) {
    const std::string prefix = "CommitTransaction: ";
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, prefix + "Must provide a database name");
    withManager(call, prefix,
                [&](PelloraSQLite& manager) { retHandler.rChanges(call, manager.commitTransaction(*dbName)); });
}

void PelloraSQLitePlugin::rollbackTransaction(const CallPtr& call) {
    const std::string prefix = "RollbackTransaction: ";
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, prefix + "Must provide a database name");
    withManager(call, prefix,
                [&](PelloraSQLite& manager) { retHandler.rChanges(call, manager.rollbackTransaction(*dbName)); });
}

// Answers with a plain result from the manager rather than a changes object.
void PelloraSQLitePlugin::isTransactionActive(const CallPtr& call) {
    const std::string prefix = "IsTransactionActive: ";
    auto dbName = requiredText(call, "database");
    if (!dbName) return retHandler.rReject(call, prefix + "Must provide a database name");
    withManager(call, prefix,
                [&](PelloraSQLite& manager) { retHandler.rResult(call, manager.isTransactionActive(*dbName)); });
}
