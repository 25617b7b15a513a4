#pragma once
// The whole export as the connection object runs it: the JSON description of
// its file (json/ExportToJson.h) named, versioned and, when asked, wrapped
// in the encrypted envelope by the connection's settings. Stateless.

#include <cstdint>
#include <string>

#include "platform/values/BridgeValue.h"
#include "plugins/sqlite/Database.h"

namespace ExportToJson {

// Builds the export object for the mode ("full" or "partial") and, when the
// encrypted form is asked for, the envelope {"expData"}. Only after that
// succeeded is `exportDate` stored as the last export date (when
// "sync_table" exists), so a failed export moves no date. An encrypted form
// asked of a connection that is not encrypted, or whose configuration has
// encryption off, fails rather than answering plain text. An empty answer
// means nothing to export (no date is stored then). Cases:
// createExportObject, setLastExportDate, and UtilsJsonError (tableNotExists,
// encryptDictionaryToBase64) unchanged.
BridgeObject exportDatabase(Database& db, const std::string& mode, bool encryptedForm, std::int64_t exportDate);
// The same with the current time in whole seconds since 1970.
BridgeObject exportDatabase(Database& db, const std::string& mode, bool encryptedForm);

}  // namespace ExportToJson
