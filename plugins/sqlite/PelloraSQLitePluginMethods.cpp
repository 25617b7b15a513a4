// The plugin's method table: its 49 methods in their published order. A
// plain method is one row: its prefix, its required options in order (each
// with its message), a further check of the options where it has one, the
// manager operation, and the kind of result it answers with; the methods
// that answer otherwise are written by hand (PelloraSQLitePluginSpecial.cpp).
//
// A plain method reads its required options, the first missing one rejecting
// at once; runs its check; rejects with prefix + "Plugin not loaded" before
// load; then runs its operation. A manager `failed` rejects with the prefix
// and its message (its text form, for the one method that wants it), any
// other error with the prefix and the error's text form.
#include <algorithm>
#include <optional>
#include <variant>

#include "plugins/sqlite/PelloraSQLitePlugin.h"
#include "plugins/sqlite/PelloraSQLitePluginOptions.h"

namespace {

using namespace plugin_options;
using Plugin = PelloraSQLitePlugin;

// What a plain method's check and operation read.
struct MethodCall {
    Plugin& plugin;
    const CallPtr& call;
    RequiredValues required;

    const std::string& text(std::size_t index) const { return required.text(index); }
    const BridgeArray& array(std::size_t index) const { return required.array(index); }
    bool readOnly() const { return call->boolOption("readonly", false); }
    bool transaction() const { return call->boolOption("transaction", true); }
    std::string returnMode() const { return call->stringOption("returnMode", "no"); }
    std::string folderPath() const { return call->stringOption("folderPath", "default"); }
};

using FailedForm = Plugin::FailedForm;

struct PlainMethod {
    const char* prefix;
    std::vector<RequiredOption> required{};
    // After the required options: a rejection message, or nothing.
    std::optional<std::string> (*check)(const MethodCall&) = nullptr;
    BridgeValue (*run)(PelloraSQLite&, const MethodCall&);
    ResultKind answer;
    // How a manager `failed` is written after the prefix.
    FailedForm failed = FailedForm::message;
};

using SpecialMethod = void (Plugin::*)(const CallPtr&);

struct FacadeMethod {
    const char* name;
    std::variant<PlainMethod, SpecialMethod> body;
};

BridgeArray textValues(std::vector<std::string> texts) {
    BridgeArray values;
    values.reserve(texts.size());
    for (auto& text : texts) values.emplace_back(std::move(text));
    return values;
}

std::optional<std::string> executeSetEntries(const MethodCall& m) {
    const BridgeArray& entries = m.array(1);
    if (entries.empty()) return "ExecuteSet: Must provide a non-empty set of SQL statements";
    for (const auto& entry : entries) {
        const BridgeObject& object = *entry.getObject();
        if (object.empty() || !object.count("statement") || !object.count("values")) {
            return "ExecuteSet: Must provide a set as Array of {statement,values}";
        }
    }
    return std::nullopt;
}

const std::vector<FacadeMethod>& facadeMethods() {
    using Manager = PelloraSQLite;
    using M = const MethodCall&;
    using R = ResultKind;
    static const std::vector<FacadeMethod> table{
        {"echo",
         PlainMethod{.prefix = "Echo: ",
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         return manager.echo(m.call->stringOption("value", ""));
                     },
                     .answer = R::value}},
        {"createConnection",
         PlainMethod{.prefix = "CreateConnection: ",
                     .required = {database("CreateConnection: Must provide a database name")},
                     .check = [](M m) -> std::optional<std::string> {
                         const std::string mode = m.call->stringOption("mode", "no-encryption");
                         const auto& modes = m.plugin.modeList;
                         if (!m.call->boolOption("encrypted", false) ||
                             std::find(modes.begin(), modes.end(), mode) != modes.end()) {
                             return std::nullopt;
                         }
                         return "CreateConnection: inMode must be in['encryption','secret','decryption']";
                     },
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         manager.createConnection(m.text(0), m.call->boolOption("encrypted", false),
                                                  m.call->stringOption("mode", "no-encryption"), versionOption(m.call),
                                                  m.plugin.versionUpgradesFor(m.text(0)), m.readOnly());
                         return {};
                     },
                     .answer = R::none}},
        {"closeConnection",
         PlainMethod{.prefix = "CloseConnection: ",
                     .required = {database("CloseConnection: Must provide a database name")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         manager.closeConnection(m.text(0), m.readOnly());
                         return {};
                     },
                     .answer = R::none}},
        {"createNCConnection",
         PlainMethod{.prefix = "CreateNCConnection: ",
                     .required = {text("databasePath", "CreateNCConnection: Must provide a database path")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         manager.createNCConnection(m.text(0), versionOption(m.call));
                         return {};
                     },
                     .answer = R::none}},
        {"closeNCConnection",
         PlainMethod{.prefix = "CloseNCConnection: ",
                     .required = {text("databasePath", "CloseNCConnection: Must provide a database path")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         manager.closeNCConnection(m.text(0));
                         return {};
                     },
                     .answer = R::none}},
        {"getNCDatabasePath",
         PlainMethod{.prefix = "getNCDatabasePath: ",
                     .required = {text("path", "getNCDatabasePath: Must provide a folder path"),
                                  database("getNCDatabasePath: Must provide a database name")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         return manager.getNCDatabasePath(m.text(0), m.text(1));
                     },
                     .answer = R::path}},
        {"open",
         PlainMethod{.prefix = "Open: ",
                     .required = {database("Open: Must provide a database name")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         manager.open(m.text(0), m.readOnly());
                         return {};
                     },
                     .answer = R::none}},
        {"close",
         PlainMethod{.prefix = "Close: ",
                     .required = {database("Close: Must provide a database name")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         manager.close(m.text(0), m.readOnly());
                         return {};
                     },
                     .answer = R::none}},
        {"getUrl",
         PlainMethod{.prefix = "getUrl: ",
                     .required = {database("GetUrl: Must provide a database name")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         std::string url = manager.getUrl(m.text(0), m.readOnly());
                         if (url.empty()) throw PelloraSQLiteError("No path returned");
                         return url;
                     },
                     .answer = R::url}},
        {"getVersion",
         PlainMethod{.prefix = "GetVersion: ",
                     .required = {database("getVersion: Must provide a database name")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         return manager.getVersion(m.text(0), m.readOnly());
                     },
                     .answer = R::version}},
        {"execute",
         PlainMethod{.prefix = "Execute: ",
                     .required = {database("Execute: Must provide a database name"),
                                  nonEmptyText("statements", "Execute: Must provide raw SQL statements")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         return manager.execute(m.text(0), m.text(1), m.transaction(), m.readOnly());
                     },
                     .answer = R::changes}},
        {"executeSet",
         PlainMethod{.prefix = "ExecuteSet: ",
                     .required = {database("ExecuteSet: Must provide a database name"),
                                  objects("set", "ExecuteSet: Must provide a set of SQL statements")},
                     .check = executeSetEntries,
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         return manager.executeSet(m.text(0), m.array(1), m.transaction(), m.readOnly(),
                                                   m.returnMode());
                     },
                     .answer = R::changes}},
        {"run",
         PlainMethod{.prefix = "Run: ",
                     .required = {database("Run: Must provide a database name"),
                                  text("statement", "Run: Must provide a SQL statement"),
                                  array("values", "Run: Must provide an Array of values")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         return manager.run(m.text(0), m.text(1), m.array(2), m.transaction(), m.readOnly(),
                                            m.returnMode());
                     },
                     .answer = R::changes}},
        {"query",
         PlainMethod{.prefix = "Query: ",
                     .required = {database("Query: Must provide a database name"),
                                  text("statement", "Query: Must provide a query statement"),
                                  array("values", "Query: Must provide an Array of value")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         return manager.query(m.text(0), m.text(1), m.array(2), m.readOnly());
                     },
                     .answer = R::values}},
        {"isDBExists",
         PlainMethod{.prefix = "isDBExists: ",
                     .required = {database("isDBExists: Must provide a database name")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         return manager.isDBExists(m.text(0), m.readOnly()) == 1;
                     },
                     .answer = R::result}},
        {"isDBOpen",
         PlainMethod{.prefix = "isDBOpen: ",
                     .required = {database("idDBOpen: Must provide a database name")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         return manager.isDBOpen(m.text(0), m.readOnly()) == 1;
                     },
                     .answer = R::result}},
        {"deleteDatabase",
         PlainMethod{.prefix = "deleteDatabase: ",
                     .required = {database("deleteDatabase: Must provide a database name")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         manager.deleteDatabase(m.text(0), m.readOnly());
                         return {};
                     },
                     .answer = R::none}},
        {"importFromJson",
         PlainMethod{.prefix = "importFromJson: ",
                     .required = {nonEmptyText("jsonstring", "ImportFromJson: Must provide a Stringify Json Object")},
                     .run = [](Manager& manager, M m) -> BridgeValue { return manager.importFromJson(m.text(0)); },
                     .answer = R::changes}},
        {"isJsonValid",
         PlainMethod{.prefix = "isJsonValid: ",
                     .required = {nonEmptyText("jsonstring", "IsJsonValid: Must provide a Stringify Json Object")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         manager.isJsonValid(m.text(0));
                         return true;
                     },
                     .answer = R::result}},
        {"exportToJson",
         PlainMethod{.prefix = "exportToJson: ",
                     .required = {database("ExportToJson: Must provide a database name"),
                                  nonEmptyText("jsonexportmode", "ExportToJson: Must provide an export mode")},
                     .check = [](M m) -> std::optional<std::string> {
                         if (m.text(1) == "full" || m.text(1) == "partial") return std::nullopt;
                         return "ExportToJson : Json export mode should be 'full' or 'partial'";
                     },
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         return manager.exportToJson(m.text(0), m.text(1), m.readOnly(),
                                                     m.call->boolOption("encrypted", false));
                     },
                     .answer = R::exportObject}},
        {"deleteExportedRows",
         PlainMethod{.prefix = "exportToJson: ",
                     .required = {database("DeleteExportedRows: Must provide a database name")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         manager.deleteExportedRows(m.text(0), m.readOnly());
                         return {};
                     },
                     .answer = R::none}},
        {"createSyncTable",
         PlainMethod{.prefix = "createSyncTable: ",
                     .required = {database("createSyncTable: Must provide a database name")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         return BridgeObject{{"changes", manager.createSyncTable(m.text(0), m.readOnly())}};
                     },
                     .answer = R::changes}},
        {"setSyncDate",
         PlainMethod{.prefix = "setSyncDate: ",
                     .required = {database("setSyncDate: Must provide a database name"),
                                  text("syncdate", "setSyncDate: Must provide a synchronization date")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         manager.setSyncDate(m.text(0), m.text(1), m.readOnly());
                         return {};
                     },
                     .answer = R::none}},
        {"getSyncDate",
         PlainMethod{.prefix = "getSyncDate: ",
                     .required = {database("getSyncDate: Must provide a database name")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         return manager.getSyncDate(m.text(0), m.readOnly());
                     },
                     .answer = R::syncDate}},
        {"addUpgradeStatement", &Plugin::addUpgradeStatement},
        {"copyFromAssets",
         PlainMethod{.prefix = "copyFromAssets: ",
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         manager.copyFromAssets(m.call->boolOption("overwrite", true));
                         return {};
                     },
                     .answer = R::none}},
        {"isDatabase",
         PlainMethod{.prefix = "isDatabase: ",
                     .required = {database("isDatabase: Must provide a database name")},
                     .run = [](Manager& manager, M m) -> BridgeValue { return manager.isDatabase(m.text(0)) == 1; },
                     .answer = R::result}},
        {"isNCDatabase",
         PlainMethod{.prefix = "isNCDatabase: ",
                     .required = {text("databasePath", "isNCDatabase: Must provide a database path")},
                     .run = [](Manager& manager, M m) -> BridgeValue { return manager.isNCDatabase(m.text(0)) == 1; },
                     .answer = R::result}},
        {"isTableExists",
         PlainMethod{.prefix = "IsTableExists: ",
                     .required = {database("IsTableExists: Must provide a database name"),
                                  text("table", "IsTableExists: Must provide a table name")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         return manager.isTableExists(m.text(0), m.text(1), m.readOnly()) == 1;
                     },
                     .answer = R::result}},
        {"getDatabaseList",
         PlainMethod{.prefix = "getDatabaseList: ",
                     .run = [](Manager& manager, M) -> BridgeValue { return textValues(manager.getDatabaseList()); },
                     .answer = R::values}},
        {"getTableList",
         PlainMethod{.prefix = "getDatabaseList: ",
                     .required = {database("getDatabaseList: Must provide a database name")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         return textValues(manager.getTableList(m.text(0), m.readOnly()));
                     },
                     .answer = R::values}},
        {"getMigratableDbList",
         PlainMethod{.prefix = "getMigratableDbList: ",
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         return textValues(manager.getMigratableDbList(m.folderPath()));
                     },
                     .answer = R::values}},
        {"addSQLiteSuffix",
         PlainMethod{.prefix = "AddSQLiteSuffix: ",
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         manager.addSQLiteSuffix(m.folderPath(), textElements(m.call, "dbNameList"));
                         return {};
                     },
                     .answer = R::none}},
        {"deleteOldDatabases",
         PlainMethod{.prefix = "DeleteOldDatabases: ",
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         manager.deleteOldDatabases(m.folderPath(), textElements(m.call, "dbNameList"));
                         return {};
                     },
                     .answer = R::none}},
        {"moveDatabasesAndAddSuffix",
         PlainMethod{.prefix = "moveDatabasesAndAddSuffix: ",
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         manager.moveDatabasesAndAddSuffix(m.folderPath(), textElements(m.call, "dbNameList"));
                         return {};
                     },
                     .answer = R::none}},
        {"checkConnectionsConsistency",
         PlainMethod{.prefix = "CheckConnectionsConsistency: ",
                     .required = {texts("dbNames", "CheckConnectionsConsistency: Must provide a Connection Array"),
                                  texts("openModes", "CheckConnectionsConsistency: Must provide a OpenModes Array")},
                     // One open mode per name, at the same index.
                     .check = [](M m) -> std::optional<std::string> {
                         if (m.array(1).size() >= m.array(0).size()) return std::nullopt;
                         return "CheckConnectionsConsistency: Must provide a OpenModes Array";
                     },
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         return manager.checkConnectionsConsistency(m.required.texts(0), m.required.texts(1)) == 1;
                     },
                     .answer = R::result,
                     .failed = FailedForm::textForm}},
        {"isSecretStored",
         PlainMethod{.prefix = "IsSecretStored: ",
                     .run = [](Manager& manager, M) -> BridgeValue { return manager.isSecretStored(); },
                     .answer = R::result}},
        {"setEncryptionSecret",
         PlainMethod{.prefix = "SetEncryptionSecret: ",
                     .required = {text("passphrase", "SetEncryptionSecret: Must provide a passphrase")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         manager.setEncryptionSecret(m.text(0));
                         return {};
                     },
                     .answer = R::none}},
        {"changeEncryptionSecret", &Plugin::changeEncryptionSecret},
        {"clearEncryptionSecret",
         PlainMethod{.prefix = "ClearEncryptionSecret: ",
                     .run = [](Manager& manager, M) -> BridgeValue {
                         manager.clearEncryptionSecret();
                         return {};
                     },
                     .answer = R::none}},
        {"getFromHTTPRequest", &Plugin::getFromHTTPRequest},
        {"checkEncryptionSecret",
         PlainMethod{.prefix = "CheckEncryptionSecret: ",
                     .required = {text("passphrase", "CheckEncryptionSecret: Must provide a passphrase")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         return manager.checkEncryptionSecret(m.text(0)) == 1;
                     },
                     .answer = R::result}},
        {"isInConfigEncryption", &Plugin::isInConfigEncryption},
        {"isInConfigBiometricAuth", &Plugin::isInConfigBiometricAuth},
        {"isDatabaseEncrypted",
         PlainMethod{.prefix = "isDatabaseEncrypted: ",
                     .required = {database("isDatabaseEncrypted: Must provide a database name")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         return manager.isDatabaseEncrypted(m.text(0)) == 1;
                     },
                     .answer = R::result}},
        {"beginTransaction",
         PlainMethod{.prefix = "BeginTransaction: ",
                     .required = {database("BeginTransaction: Must provide a database name")},
                     .run = [](Manager& manager, M m) -> BridgeValue { return manager.beginTransaction(m.text(0)); },
                     .answer = R::changes}},
        {"commitTransaction",
         PlainMethod{.prefix = "CommitTransaction: ",
                     .required = {database("CommitTransaction: Must provide a database name")},
                     .run = [](Manager& manager, M m) -> BridgeValue { return manager.commitTransaction(m.text(0)); },
                     .answer = R::changes}},
        {"rollbackTransaction",
         PlainMethod{.prefix = "RollbackTransaction: ",
                     .required = {database("RollbackTransaction: Must provide a database name")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         return manager.rollbackTransaction(m.text(0));
                     },
                     .answer = R::changes}},
        {"isTransactionActive",
         PlainMethod{.prefix = "IsTransactionActive: ",
                     .required = {database("IsTransactionActive: Must provide a database name")},
                     .run = [](Manager& manager, M m) -> BridgeValue {
                         return manager.isTransactionActive(m.text(0));
                     },
                     .answer = R::result}},
    };
    return table;
}

void runPlain(Plugin& plugin, const PlainMethod& method, const CallPtr& call) {
    auto required = readRequired(call, method.required);
    if (!required) return;
    const MethodCall m{plugin, call, std::move(*required)};
    if (method.check) {
        if (auto refusal = method.check(m)) return plugin.retHandler.rReject(call, *refusal);
    }
    plugin.withManager(
        call, method.prefix,
        [&](PelloraSQLite& manager) { plugin.retHandler.rKind(call, method.answer, method.run(manager, m)); },
        method.failed);
}

}  // namespace

std::vector<PluginMethodEntry> PelloraSQLitePlugin::publishedMethods() {
    std::vector<PluginMethodEntry> entries;
    entries.reserve(facadeMethods().size());
    for (const FacadeMethod& method : facadeMethods()) entries.push_back({method.name, MethodReturnKind::promise});
    return entries;
}

bool PelloraSQLitePlugin::invokeMethod(const std::string& name, const CallPtr& call) {
    for (const FacadeMethod& method : facadeMethods()) {
        if (name != method.name) continue;
        if (const auto* plain = std::get_if<PlainMethod>(&method.body)) {
            runPlain(*this, *plain, call);
        } else {
            (this->*std::get<SpecialMethod>(method.body))(call);
        }
        return true;
    }
    return false;
}
