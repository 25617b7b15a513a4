// The manager's JSON export, synchronisation-table operations and the
// validation of upgrade statements. The writing operations always use the
// read-write connection and refuse a read-only request once it is found.
#include "plugins/sqlite/PelloraSQLite.h"
#include "plugins/sqlite/PelloraSQLiteFailures.h"

#include <climits>

using namespace manager_failures;

namespace {

// A description has five to seven keys; the encrypted form only "expData".
void checkExportResult(const BridgeObject& exported) {
    // An object with only "expData" passes, as does one with 5 to 7 keys. A single key other than
    // "expData", or 2 to 4 keys, fails as "not a JsonSQLite Object"; 0 keys fails as empty.
    const std::size_t keys = exported.size();
    if (keys == 1 && exported.count("expData") == 1) return;
    if (keys >= 5 && keys <= 7) return;
    if (keys == 0) throw PelloraSQLiteError("return Object is empty No data to synchronize");
    throw PelloraSQLiteError("return Object is not a JsonSQLite  Object");
}

}  // namespace

BridgeObject PelloraSQLite::exportToJson(const std::string& dbName, const std::string& expMode, bool readOnly,
                                         bool encrypted) {
    return withConnection(dbName, readOnly, readsOpen, [&](Database& db) {
        // The shape check runs inside the exportToJson wrapper, so its errors are reported under
        // that case.
        return allToFailed({DatabaseError::Case::exportToJson}, [&] {
            BridgeObject exported = db.exportToJson(expMode, encrypted);
            checkExportResult(exported);
            return exported;
        });
    });
}

void PelloraSQLite::deleteExportedRows(const std::string& dbName, bool readOnly) {
    // Deleting exported rows needs a writesOpen connection. Failures under either the
    // deleteExportedRows case or the exportToJson case keep their form.
    withConnection(dbName, readOnly, writesOpen, [&](Database& db) {
        allToFailed({DatabaseError::Case::deleteExportedRows, DatabaseError::Case::exportToJson},
                    [&] { db.deleteExportedRows(); });
    });
}

std::int64_t PelloraSQLite::createSyncTable(const std::string& dbName, bool readOnly) {
    return withConnection(dbName, readOnly, writesOpen, [&](Database& db) {
        return allToFailed({DatabaseError::Case::createSyncTable}, [&] { return db.createSyncTable(); });
    });
}

void PelloraSQLite::setSyncDate(const std::string& dbName, const std::string& syncDate, bool readOnly) {
    withConnection(dbName, readOnly, writesOpen, [&](Database& db) {
        allToFailed({DatabaseError::Case::createSyncDate}, [&] {
            // A false return from setSyncDate becomes the failure "return false".
            if (!db.setSyncDate(syncDate)) throw PelloraSQLiteError("return false");
        });
    });
}

std::int64_t PelloraSQLite::getSyncDate(const std::string& dbName, bool readOnly) {
    return withConnection(dbName, readOnly, readsOpen, [&](Database& db) {
        return allToFailed({DatabaseError::Case::getSyncDate}, [&] {
            const std::int64_t seconds = db.getSyncDate();
            // A sync date of zero or less means no date and is rejected rather than returned.
            if (seconds <= 0) throw PelloraSQLiteError("return no sync date");
            return seconds;
        });
    });
}

// The database name is ignored. Each item must be an object with both keys, and toVersion must be
// an integer within int range, so 2147483648 is rejected. An empty array gives an empty map.
UpgradeEntries PelloraSQLite::addUpgradeStatement(const std::string&, const BridgeArray& upgrades) {
    requireInit();
    UpgradeEntries entries;
    for (const auto& item : upgrades) {
        const BridgeObject* entry = item.getObject();
        if (!entry || !findValue(*entry, "toVersion") || !findValue(*entry, "statements")) {
            throw PelloraSQLiteError("upgrade must have keys in {toVersion,statements}");
        }
        const BridgeValue* toVersion = findValue(*entry, "toVersion");
        const auto version = toVersion->isInt() ? toVersion->getInt() : std::nullopt;
        if (!version || *version < INT_MIN || *version > INT_MAX) {
            throw PelloraSQLiteError("toVersion key must be an Int");
        }
        // A later entry for the same version replaces the earlier one.
        entries[static_cast<int>(*version)] = *entry;
    }
    return entries;
}
