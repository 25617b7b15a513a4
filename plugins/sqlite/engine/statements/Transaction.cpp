#include "plugins/sqlite/engine/statements/Transaction.h"

#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"

namespace UtilsSQLCipher {

Transaction::Transaction(SqliteConnection& db, Flag flag) : db_(db), flag_(flag) {
    beginTransaction(db_);
    if (flag_ == Flag::shown) db_.isAvailableTransaction = true;
}

Transaction::~Transaction() {
    if (committed_ || !isOpen()) {
        settle();
        return;
    }
    try {
        rollback();
    } catch (...) {
        // Already failing or returning early: what the owner reports stands.
    }
}

void Transaction::commit() {
    commitTransaction(db_);
    committed_ = true;
    settle();
}

std::optional<std::string> Transaction::rollback() {
    std::optional<std::string> failure;
    try {
        rollbackTransaction(db_);
    } catch (const UtilsSQLCipherError& error) {
        failure = error.message();
    }
    settle();
    return failure;
}

bool Transaction::isOpen() const { return db_.mDb && sqlite3_get_autocommit(db_.mDb.get()) == 0; }

// The flag follows the engine: it stays set only while the transaction is still open.
void Transaction::settle() {
    if (flag_ == Flag::shown && (committed_ || !isOpen())) db_.isAvailableTransaction = false;
}

}  // namespace UtilsSQLCipher
