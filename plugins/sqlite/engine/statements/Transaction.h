#pragma once
// One transaction of an open connection, owned by a scope.
//
// The constructor begins it, commit() ends it; one still open when its owner
// lets go of it (a failure, an early return) is rolled back by the destructor,
// which never throws. Begin, commit and rollback fail with the statement
// layer's cases beginTransaction, commitTransaction and rollbackTransaction
// (messages as UtilsSQLCipher words them); the caller turns those into its
// own case (rethrowAs, ErrorTranslation.h), or runs its statements through
// runInTransaction below, which words every failure as the connection does.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "plugins/sqlite/engine/sqlcipher/SqliteConnection.h"
#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"

namespace UtilsSQLCipher {

class Transaction {
public:
    // Whether the connection's isAvailableTransaction shows the transaction
    // while it is open (as for a transaction the application began).
    enum class Flag { hidden, shown };

    explicit Transaction(SqliteConnection& db, Flag flag = Flag::hidden);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    void commit();
    // Rolls back now; the rollback's failure message, or nothing.
    std::optional<std::string> rollback();
    // The engine still holds the transaction (a failed statement may have
    // ended it already).
    bool isOpen() const;

private:
    void settle();

    SqliteConnection& db_;
    const Flag flag_;
    bool committed_ = false;
};

// How runInTransaction words its failures, all of case `failure` of Error.
template <class Error>
struct TransactionWording {
    typename Error::Case failure;
    // Before a failed begin's or run's message, with a blank between.
    std::string_view prefix;
    // The run's own failure case: any other failure of the run passes unchanged.
    UtilsSQLCipherError::Case runCase;
    // Before a failed commit's message.
    std::string_view commitPrefix;
};

// Runs `run`, inside a transaction when `transaction` is true: rolled back
// on any failure of the run, committed otherwise. A failure of the run's own
// case reads prefix + " " + its message, or prefix + " rollback: " + the
// rollback's message + " " + its message when the rollback fails too; a
// failed begin prefix + " " + its message; a failed commit (rolled back)
// commitPrefix + its message. Returns the rows the run changed.
template <class Error>
std::int64_t runInTransaction(SqliteConnection& db, const TransactionWording<Error>& wording, bool transaction,
                              const std::function<void()>& run) {
    const std::string blankAfterPrefix = std::string(wording.prefix) + " ";
    const std::int64_t before = totalChanges(db);
    std::optional<Transaction> frame;
    if (transaction) {
        rethrowAs<Error>(wording.failure, {{UtilsSQLCipherError::Case::beginTransaction, blankAfterPrefix}},
                         [&] { frame.emplace(db); });
    }
    try {
        run();
    } catch (const UtilsSQLCipherError& error) {
        const std::optional<std::string> rollbackFailure = frame ? frame->rollback() : std::nullopt;
        if (!error.is(wording.runCase)) throw;
        if (rollbackFailure) {
            throw Error(wording.failure,
                        std::string(wording.prefix) + " rollback: " + *rollbackFailure + " " + error.message());
        }
        throw Error(wording.failure, blankAfterPrefix + error.message());
    } catch (...) {
        if (frame) frame->rollback();
        throw;
    }
    const std::int64_t changes = totalChanges(db) - before;
    if (frame) {
        rethrowAs<Error>(wording.failure, {{UtilsSQLCipherError::Case::commitTransaction, wording.commitPrefix}},
                         [&] { frame->commit(); });
    }
    return changes;
}

}  // namespace UtilsSQLCipher
