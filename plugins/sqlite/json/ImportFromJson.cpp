// The import as one transaction, and its views and progress notification.
#include "plugins/sqlite/json/ImportFromJson.h"

#include <optional>

#include "platform/foundation/NotificationCenter.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "plugins/sqlite/json/ImportSql.h"
#include "plugins/sqlite/json/UtilsJsonValidation.h"

namespace ImportFromJson {

namespace {

using Case = ImportFromJsonError::Case;

void runTransactionStatement(Database& db, const char* statement, const char* label) {
    if (!db.isOpen || !db.mDb) throw ImportSql::SqlError(std::string("Error ") + label + ": Database not opened");
    char* message = nullptr;
    int rc = sqlite3_exec(db.mDb.get(), statement, nullptr, nullptr, &message);
    std::string text = message ? message : sqlite3_errmsg(db.mDb.get());
    sqlite3_free(message);
    if (rc != SQLITE_OK)
        throw ImportSql::SqlError(std::string("Error ") + label + ": failed rc: " + std::to_string(rc) +
                                  " message: " + text);
}

// Holds the import's transaction; rolls it back unless committed.
class ImportTransaction {
public:
    explicit ImportTransaction(Database& db) : db_(db) {
        runTransactionStatement(db_, "BEGIN TRANSACTION;", "beginTransaction");
        db_.isAvailableTransaction = true;
    }
    ImportTransaction(const ImportTransaction&) = delete;
    ImportTransaction& operator=(const ImportTransaction&) = delete;
    ~ImportTransaction() {
        if (db_.isAvailableTransaction) rollback();
    }

    void commit() {
        runTransactionStatement(db_, "COMMIT TRANSACTION;", "commitTransaction");
        db_.isAvailableTransaction = false;
    }
    // The rollback's failure message, empty when it succeeded.
    std::string rollback() {
        try {
            runTransactionStatement(db_, "ROLLBACK TRANSACTION;", "rollbackTransaction");
        } catch (const ImportSql::SqlError& error) {
            // A failed statement may already have ended the transaction.
            if (sqlite3_get_autocommit(db_.mDb.get())) db_.isAvailableTransaction = false;
            return error.what();
        }
        db_.isAvailableTransaction = false;
        return "";
    }

private:
    Database& db_;
};

// Switches foreign keys off for the import and on again however it ends.
class ForeignKeysOff {
public:
    explicit ForeignKeysOff(Database& db) : db_(db) { UtilsSQLCipher::setForeignKeyConstraintsEnabled(db_, false); }
    ForeignKeysOff(const ForeignKeysOff&) = delete;
    ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;
    ~ForeignKeysOff() {
        if (!restored_) {
            try {
                UtilsSQLCipher::setForeignKeyConstraintsEnabled(db_, true);
            } catch (const std::exception&) {
                // Already failing: the first failure is the one reported.
            }
        }
    }
    void restore() {
        restored_ = true;
        UtilsSQLCipher::setForeignKeyConstraintsEnabled(db_, true);
    }

private:
    Database& db_;
    bool restored_ = false;
};

void checkNames(const std::vector<ImportTable>& tables, const std::vector<ImportView>& views) {
    try {
        UtilsJson::validateDescriptionNames(tables, views);
    } catch (const UtilsJsonError& error) {
        if (error.is(UtilsJsonError::Case::validateViews)) throw ImportFromJsonError(Case::createViews, error.message());
        throw ImportFromJsonError(Case::createDatabaseSchema, "importFromJson:  " + error.message());
    }
}

}  // namespace

void createView(Database& db, const ImportView& view) {
    try {
        ImportSql::runSingleStatement(db.mDb.get(),
                                      "CREATE VIEW IF NOT EXISTS " + view.name() + " AS " + view.value() + ";");
    } catch (const ImportSql::SqlError& error) {
        throw ImportFromJsonError(Case::createView, error.what());
    }
}

std::int64_t createViews(Database& db, const std::vector<ImportView>& views) {
    sqlite3* handle = db.mDb.get();
    const std::int64_t before = handle ? sqlite3_total_changes64(handle) : 0;
    for (const auto& view : views) {
        if (view.name().empty() || view.value().empty()) throw ImportFromJsonError(Case::createViews, "no name and value");
        try {
            createView(db, view);
        } catch (const ImportFromJsonError& error) {
            throw ImportFromJsonError(Case::createViews, error.message());
        }
    }
    return handle ? sqlite3_total_changes64(handle) - before : 0;
}

namespace {

struct StepChanges {
    std::int64_t schema = 0, data = 0, views = 0;
};

// Every step inside one transaction: committed when all succeed, rolled back
// (with the rollback's own failure added to the message) otherwise.
StepChanges runStepsInOneTransaction(Database& db, const std::vector<ImportTable>& tables,
                                     const std::vector<ImportView>& views, const std::string& mode,
                                     std::int64_t version) {
    std::optional<ImportTransaction> transaction;
    try {
        transaction.emplace(db);
    } catch (const ImportSql::SqlError& error) {
        if (tables.empty()) throw ImportFromJsonError(Case::createViews, error.what());
        throw ImportFromJsonError(Case::createDatabaseSchema, std::string("importFromJson:  ") + error.what());
    }
    StepChanges changes;
    try {
        if (!tables.empty()) {
            changes.schema = createDatabaseSchema(db, tables, mode, version);
            changes.data = createDatabaseData(db, tables, mode);
        }
        if (!views.empty()) changes.views = createViews(db, views);
        transaction->commit();
    } catch (const ImportFromJsonError& error) {
        std::string rollbackFailure = transaction->rollback();
        if (rollbackFailure.empty()) throw;
        throw ImportFromJsonError(error.errorCase(), error.message() + " rollback: " + rollbackFailure);
    } catch (const ImportSql::SqlError& error) {
        // The commit failed: nothing of the import stays.
        std::string rollbackFailure = transaction->rollback();
        throw ImportFromJsonError(views.empty() ? Case::createDatabaseData : Case::createViews,
                                  std::string(error.what()) +
                                      (rollbackFailure.empty() ? "" : " rollback: " + rollbackFailure));
    }
    return changes;
}

// Reclaims the pages of the dropped objects. The import has committed, so a
// failure here loses nothing and is only reported.
void vacuumAfterImport(Database& db) {
    try {
        ImportSql::runSingleStatement(db.mDb.get(), "VACUUM;");
    } catch (const ImportSql::SqlError& error) {
        printEngineLine(std::string("importFromJson: VACUUM after import failed: ") + error.what());
    }
}

}  // namespace

std::int64_t importFromJson(Database& db, const ImportData& data) {
    const std::vector<ImportTable> tables = data.tables();
    const std::vector<ImportView> views = data.views();
    const std::string mode = data.mode();
    if (tables.empty() && views.empty()) return 0;
    checkNames(tables, views);

    ForeignKeysOff foreignKeysOff(db);
    const StepChanges changes = runStepsInOneTransaction(db, tables, views, mode, data.version());
    foreignKeysOff.restore();
    if (!tables.empty())
        notifyImportProgress("Tables data creation completed changes: " + std::to_string(changes.data));
    if (mode == "full" && !tables.empty()) vacuumAfterImport(db);
    return changes.schema + changes.data + changes.views;
}

void notifyImportProgress(const std::string& text) {
    NotificationCenter::defaultCenter().post("importJsonProgress", {},
                                             {{"progress", std::string("Import: ") + text}});
}

}  // namespace ImportFromJson
