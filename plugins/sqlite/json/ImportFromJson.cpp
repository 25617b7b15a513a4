// The import as one transaction, and its views and progress notification.
#include "plugins/sqlite/json/ImportFromJson.h"

#include <optional>

#include "platform/foundation/NotificationCenter.h"
#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "plugins/sqlite/engine/statements/Transaction.h"
#include "plugins/sqlite/json/ImportSql.h"
#include "plugins/sqlite/json/UtilsJsonValidation.h"

namespace ImportFromJson {

namespace {

using Case = ImportFromJsonError::Case;

// Switches foreign keys off for the import and on again however it ends.
class ForeignKeysOff {
public:
    explicit ForeignKeysOff(SqliteConnection& db) : db_(db) { UtilsSQLCipher::setForeignKeyConstraintsEnabled(db_, false); }
    ForeignKeysOff(const ForeignKeysOff&) = delete;
    ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;
    ~ForeignKeysOff() {
        // Only when restore() has not run, so a failed import still leaves foreign keys on, and a
        // failure while switching them back never hides the import's own error.
        if (!restored_) {
            try {
                UtilsSQLCipher::setForeignKeyConstraintsEnabled(db_, true);
            } catch (const std::exception&) {
                // Already failing: the first failure is the one reported.
            }
        }
    }
    void restore() {
        // The flag is set before the call, so if switching keys on throws here, the destructor
        // does not try again and this exception reaches the caller.
        restored_ = true;
        UtilsSQLCipher::setForeignKeyConstraintsEnabled(db_, true);
    }

private:
    SqliteConnection& db_;
    bool restored_ = false;
};

// A views-name fault keeps its message as case createViews; any other name fault becomes
// createDatabaseSchema with the schema step's "importFromJson:  " prefix.
void checkNames(const std::vector<ImportTable>& tables, const std::vector<ImportView>& views) {
    try {
        UtilsJson::validateDescriptionNames(tables, views);
    } catch (const UtilsJsonError& error) {
        if (error.is(UtilsJsonError::Case::validateViews)) throw ImportFromJsonError(Case::createViews, error.message());
        throw ImportFromJsonError(Case::createDatabaseSchema, "importFromJson:  " + error.message());
    }
}

}  // namespace

std::optional<std::string> viewFault(const ImportView& view) {
    if (view.name().empty() || view.value().empty()) return "no name and value";
    return std::nullopt;
}

std::string createViewStatement(const ImportView& view) {
    // The name and select text go in as the description gives them, unquoted; IF NOT EXISTS turns
    // a view whose name already exists into nothing.
    return "CREATE VIEW IF NOT EXISTS " + view.name() + " AS " + view.value() + ";";
}

void createView(SqliteConnection& db, const ImportView& view) {
    try {
        ImportSql::runSingleStatement(db.mDb.get(), createViewStatement(view));
    } catch (const ImportSql::SqlError& error) {
        throw ImportFromJsonError(Case::createView, error.what());
    }
}

std::int64_t createViews(SqliteConnection& db, const std::vector<ImportView>& views) {
    sqlite3* handle = db.mDb.get();
    // With no handle the count is 0; otherwise it is the rise in the connection's total change
    // counter over the loop.
    const std::int64_t before = handle ? sqlite3_total_changes64(handle) : 0;
    for (const auto& view : views) {
        if (auto fault = viewFault(view)) throw ImportFromJsonError(Case::createViews, *fault);
        // Any ImportFromJsonError from createView comes out as case createViews, so the step
        // reports one case whichever view failed.
        rethrowAs<ImportFromJsonError>(Case::createViews, {ErrorCase::anyOf<ImportFromJsonError>()},
                                       [&] { createView(db, view); });
    }
    return handle ? sqlite3_total_changes64(handle) - before : 0;
}

namespace {

struct StepChanges {
    std::int64_t schema = 0, data = 0, views = 0;
};

// Every step inside one transaction: committed when all succeed, rolled back
// (with the rollback's own failure added to the message) otherwise.
StepChanges runStepsInOneTransaction(SqliteConnection& db, const std::vector<ImportTable>& tables,
                                     const std::vector<ImportView>& views, const std::string& mode,
                                     std::int64_t version) {
    using UtilsSQLCipher::Transaction;
    // Whether the transaction fails to begin is reported by whichever step would have run first:
    // with no tables it is createViews without a prefix, otherwise createDatabaseSchema with it.
    const Case beginFailure = tables.empty() ? Case::createViews : Case::createDatabaseSchema;
    const std::string_view beginPrefix = tables.empty() ? "" : "importFromJson:  ";
    // Held in an optional because it is made inside the lambda; once emplace succeeds it stays
    // engaged for every later use.
    std::optional<Transaction> transaction;
    rethrowAs<ImportFromJsonError>(beginFailure, {{UtilsSQLCipherError::Case::beginTransaction, beginPrefix}},
                                   [&] { transaction.emplace(db, Transaction::Flag::shown); });
    // The rollback's own failure is added to the message.
    const auto rolledBack = [&](const std::string& message) {
        const std::optional<std::string> rollbackFailure = transaction->rollback();
        return rollbackFailure ? message + " rollback: " + *rollbackFailure : message;
    };
    StepChanges changes;
    try {
        // With views only, the schema and data steps are skipped, so neither the user version nor
        // any table is touched.
        if (!tables.empty()) {
            changes.schema = createDatabaseSchema(db, tables, mode, version);
            changes.data = createDatabaseData(db, tables, mode);
        }
        if (!views.empty()) changes.views = createViews(db, views);
        // The commit sits inside the try so that its failure is rolled back like any step's.
        transaction->commit();
    } catch (const ImportFromJsonError& error) {
        throw ImportFromJsonError(error.errorCase(), rolledBack(error.message()));
    } catch (const UtilsSQLCipherError& error) {
        // Only a commit failure is translated: it takes createViews when there are views, else
        // createDatabaseData; other errors propagate unchanged.
        if (!error.is(UtilsSQLCipherError::Case::commitTransaction)) throw;
        // The commit failed: nothing of the import stays.
        throw ImportFromJsonError(views.empty() ? Case::createDatabaseData : Case::createViews,
                                  rolledBack(error.message()));
    }
    return changes;
}

// Reclaims the pages of the dropped objects. The import has committed, so a
// failure here loses nothing and is only reported.
void vacuumAfterImport(SqliteConnection& db) {
    try {
        // VACUUM cannot run inside a transaction, which is why it follows the commit.
        ImportSql::runSingleStatement(db.mDb.get(), "VACUUM;");
    } catch (const ImportSql::SqlError& error) {
        printEngineLine(std::string("importFromJson: VACUUM after import failed: ") + error.what());
    }
}

}  // namespace

std::int64_t importFromJson(SqliteConnection& db, const ImportData& data) {
    const std::vector<ImportTable> tables = data.tables();
    const std::vector<ImportView> views = data.views();
    const std::string mode = data.mode();
    // An empty description changes nothing: no transaction is begun and foreign keys are not
    // touched.
    if (tables.empty() && views.empty()) return 0;
    checkNames(tables, views);

    // The guard switches foreign keys off before the transaction begins; if the steps throw, its
    // destructor switches them on again while the exception unwinds.
    ForeignKeysOff foreignKeysOff(db);
    const StepChanges changes = runStepsInOneTransaction(db, tables, views, mode, data.version());
    // Runs only after a commit, so a failure here is thrown even though the import has stayed.
    foreignKeysOff.restore();
    if (!tables.empty())
        notifyImportProgress("Tables data creation completed changes: " + std::to_string(changes.data));
    if (mode == "full" && !tables.empty()) vacuumAfterImport(db);
    // For example, schema 0, data 5 and views 0 changes return 5.
    return changes.schema + changes.data + changes.views;
}

void notifyImportProgress(const std::string& text) {
    NotificationCenter::defaultCenter().post("importJsonProgress", {},
                                             {{"progress", std::string("Import: ") + text}});
}

}  // namespace ImportFromJson
