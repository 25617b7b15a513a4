#include "plugins/sqlite/DatabaseExport.h"

#include <chrono>

#include "plugins/sqlite/json/ExportToJson.h"
#include "plugins/sqlite/json/UtilsJson.h"
#include "plugins/sqlite/json/UtilsJsonEncryption.h"

namespace ExportToJson {

BridgeObject exportDatabase(Database& db, const std::string& mode, bool encryptedForm, std::int64_t exportDate) {
    using Case = ExportToJsonError::Case;
    // Encrypted only when encryption is on and the connection encrypted; the
    // configuration is named first, as without it no connection is encrypted.
    if (encryptedForm && !db.isEncryption) {
        throw ExportToJsonError(Case::createExportObject, "Encrypted export not possible: encryption is not enabled");
    }
    if (encryptedForm && !db.encrypted) {
        throw ExportToJsonError(Case::createExportObject, "Encrypted export not possible: the database is not encrypted");
    }
    const bool hasSyncTable = UtilsJson::isTableExists(db, "sync_table");
    if (!hasSyncTable && mode == "partial") throw ExportToJsonError(Case::createExportObject, "No sync_table available");
    BridgeObject object = createExportObject(
        db, {{"dbName", db.dbName}, {"encrypted", db.encrypted}, {"expMode", mode}, {"version", db.dbVersion}});
    if (object.empty()) return object;
    if (encryptedForm) {
        object["overwrite"] = true;
        object = {{"expData", UtilsJson::encryptDictionaryToBase64(object, db.account)}};
    }
    // A read-only connection can't record the export: it exports all the
    // same, and the next partial export starts from the last recorded one.
    if (hasSyncTable && !db.readOnly) setLastExportDate(db, exportDate);
    return object;
}

BridgeObject exportDatabase(Database& db, const std::string& mode, bool encryptedForm) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return exportDatabase(db, mode, encryptedForm, std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace ExportToJson
