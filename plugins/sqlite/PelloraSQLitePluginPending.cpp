// Methods of the table whose groups are not built yet: each answers
// not-implemented. A group that is built replaces its lines here with a file
// of its own.
#include "plugins/sqlite/PelloraSQLitePlugin.h"

// status and information
void PelloraSQLitePlugin::getUrl(const CallPtr& call) { call->rejectUnimplemented(); }
// No method in this file reads its options, so a call with no options at all still gets the
// unimplemented rejection and never a missing-option message.
void PelloraSQLitePlugin::getVersion(const CallPtr& call) { call->rejectUnimplemented(); }
void PelloraSQLitePlugin::isDBExists(const CallPtr& call) { call->rejectUnimplemented(); }
void PelloraSQLitePlugin::isDBOpen(const CallPtr& call) { call->rejectUnimplemented(); }
// Nothing is deleted, whatever database the options name; the rejection comes before any manager
// is reached.
void PelloraSQLitePlugin::deleteDatabase(const CallPtr& call) { call->rejectUnimplemented(); }
void PelloraSQLitePlugin::isDatabase(const CallPtr& call) { call->rejectUnimplemented(); }
void PelloraSQLitePlugin::isNCDatabase(const CallPtr& call) { call->rejectUnimplemented(); }
// The answer is a rejection, not a false result, so a caller cannot read it as the table being
// absent.
void PelloraSQLitePlugin::isTableExists(const CallPtr& call) { call->rejectUnimplemented(); }
void PelloraSQLitePlugin::getTableList(const CallPtr& call) { call->rejectUnimplemented(); }
void PelloraSQLitePlugin::isDatabaseEncrypted(const CallPtr& call) { call->rejectUnimplemented(); }

// JSON, synchronisation and upgrade statements
void PelloraSQLitePlugin::importFromJson(const CallPtr& call) { call->rejectUnimplemented(); }
// A well-formed JSON text is rejected the same way as a malformed one, since no validation runs.
void PelloraSQLitePlugin::isJsonValid(const CallPtr& call) { call->rejectUnimplemented(); }
void PelloraSQLitePlugin::exportToJson(const CallPtr& call) { call->rejectUnimplemented(); }
void PelloraSQLitePlugin::deleteExportedRows(const CallPtr& call) { call->rejectUnimplemented(); }
// No sync table is created and no date is stored, so setSyncDate followed by getSyncDate rejects
// twice instead of returning the date.
void PelloraSQLitePlugin::createSyncTable(const CallPtr& call) { call->rejectUnimplemented(); }
void PelloraSQLitePlugin::setSyncDate(const CallPtr& call) { call->rejectUnimplemented(); }
void PelloraSQLitePlugin::getSyncDate(const CallPtr& call) { call->rejectUnimplemented(); }
// Nothing is added to the stored upgrades, whatever the upgrade option holds.
void PelloraSQLitePlugin::addUpgradeStatement(const CallPtr& call) { call->rejectUnimplemented(); }

// database files
void PelloraSQLitePlugin::copyFromAssets(const CallPtr& call) { call->rejectUnimplemented(); }
// Lists come back as a rejection, never as an empty list.
void PelloraSQLitePlugin::getDatabaseList(const CallPtr& call) { call->rejectUnimplemented(); }
void PelloraSQLitePlugin::getMigratableDbList(const CallPtr& call) { call->rejectUnimplemented(); }
void PelloraSQLitePlugin::addSQLiteSuffix(const CallPtr& call) { call->rejectUnimplemented(); }
void PelloraSQLitePlugin::deleteOldDatabases(const CallPtr& call) { call->rejectUnimplemented(); }
void PelloraSQLitePlugin::moveDatabasesAndAddSuffix(const CallPtr& call) { call->rejectUnimplemented(); }
// The rejection is given inside the method itself, with no download started and nothing queued.
void PelloraSQLitePlugin::getFromHTTPRequest(const CallPtr& call) { call->rejectUnimplemented(); }

// encryption secret
void PelloraSQLitePlugin::isSecretStored(const CallPtr& call) { call->rejectUnimplemented(); }
// No secret is set, changed, cleared or checked by these methods, so the stored secret is left as
// it was.
void PelloraSQLitePlugin::setEncryptionSecret(const CallPtr& call) { call->rejectUnimplemented(); }
void PelloraSQLitePlugin::changeEncryptionSecret(const CallPtr& call) { call->rejectUnimplemented(); }
void PelloraSQLitePlugin::clearEncryptionSecret(const CallPtr& call) { call->rejectUnimplemented(); }
void PelloraSQLitePlugin::checkEncryptionSecret(const CallPtr& call) { call->rejectUnimplemented(); }
void PelloraSQLitePlugin::isInConfigEncryption(const CallPtr& call) { call->rejectUnimplemented(); }
// The configuration queries reject here too, without reading the configuration.
void PelloraSQLitePlugin::isInConfigBiometricAuth(const CallPtr& call) { call->rejectUnimplemented(); }
