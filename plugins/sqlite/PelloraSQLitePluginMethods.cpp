// The plugin's method table: its 49 methods in their published order. A
// plain method is one row: its prefix, its required options in order (each
// with its message), the manager operation, the kind of result it answers
// with and, where it has them, a further check of the options and the form
// of a `failed`; the methods that answer otherwise are written by hand
// (PelloraSQLitePluginSpecial.cpp). Texts are quoted as the web application
// reads them, their irregular spellings included.
//
// A plain method reads its required options, the first missing one rejecting
// at once; runs its check; rejects with prefix + "Plugin not loaded" before
// load; then runs its operation. A manager `failed` rejects with the prefix
// and its message (its text form, for the one method that wants it), any
// other error with the prefix and the error's text form.
#include <algorithm>
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>

#include "plugins/sqlite/PelloraSQLitePlugin.h"
#include "plugins/sqlite/PelloraSQLitePluginOptions.h"

namespace {

using namespace plugin_options;
using Plugin = PelloraSQLitePlugin;

// What a plain method's check and operation read.
struct MethodCall {
    // Held by reference: a MethodCall lives only for one runPlain call and must not be kept past
    // it.
    Plugin& plugin;
    const CallPtr& call;
    // Holds the values of the row's required options in the row's order, so text(0) is the first
    // required option and text(1) the second.
    RequiredValues required;

    const std::string& text(std::size_t index) const { return required.text(index); }
    const BridgeArray& array(std::size_t index) const { return required.array(index); }
    // Optional options are read on demand, each with its default: readonly false, transaction
    // true, returnMode "no", folderPath "default".
    bool readOnly() const { return call->boolOption("readonly", false); }
    bool transaction() const { return call->boolOption("transaction", true); }
    std::string returnMode() const { return call->stringOption("returnMode", "no"); }
    std::string folderPath() const { return call->stringOption("folderPath", "default"); }
};

using FailedForm = Plugin::FailedForm;

using Manager = PelloraSQLite;
using Operation = BridgeValue (*)(Manager&, const MethodCall&);
// After the required options: a rejection message, or nothing.
using Check = std::optional<std::string> (*)(const MethodCall&);

// One row of the table. The prefix is put in front of every manager failure, and required is read
// in order before check and run.
struct PlainMethod {
    const char* prefix;
    std::vector<RequiredOption> required;
    Operation run;
    // Passed to rKind together with the operation's value, and chooses how that value is answered.
    ResultKind answer;
    // nullptr means there is no check after the required options.
    Check check = nullptr;
    // How a manager `failed` is written after the prefix.
    FailedForm failed = FailedForm::message;
};

using SpecialMethod = void (Plugin::*)(const CallPtr&);

// A published method: either a table row run by runPlain, or a hand-written member function called
// directly.
struct FacadeMethod {
    const char* name;
    std::variant<PlainMethod, SpecialMethod> body;
};

// Each text is moved into the array; the order is kept.
BridgeArray textValues(std::vector<std::string> texts) {
    BridgeArray values;
    values.reserve(texts.size());
    for (auto& text : texts) values.emplace_back(std::move(text));
    return values;
}

// ---- operations of the common shapes: the first required option and, where
// they take it, the "readonly" option

template <auto operation>
decltype(auto) onFirstOption(Manager& manager, const MethodCall& m) {
    // Chosen at compile time. An operation that also accepts a bool gets the "readonly" option;
    // otherwise only the first required text is passed. For example, closeConnection receives the
    // name and readonly, while closeNCConnection receives only the path.
    if constexpr (std::is_invocable_v<decltype(operation), Manager&, const std::string&, bool>) {
        return std::invoke(operation, manager, m.text(0), m.readOnly());
    } else {
        return std::invoke(operation, manager, m.text(0));
    }
}

// Answers nothing.
template <auto operation>
BridgeValue done(Manager& manager, const MethodCall& m) {
    // Whatever the operation returns is discarded, and an empty value is answered.
    onFirstOption<operation>(manager, m);
    return {};
}

template <auto operation>
BridgeValue valueOf(Manager& manager, const MethodCall& m) {
    // decltype(auto) keeps the operation's own return type, which then converts to BridgeValue.
    return onFirstOption<operation>(manager, m);
}

// The is... and check... operations answer 1 or 0.
template <auto operation>
BridgeValue isOne(Manager& manager, const MethodCall& m) {
    // Only exactly 1 answers true; 0, -1 or 2 all answer false.
    return onFirstOption<operation>(manager, m) == 1;
}

template <auto operation>
BridgeValue listOf(Manager& manager, const MethodCall& m) {
    // The operation's list of texts becomes an array, in the same order.
    return textValues(onFirstOption<operation>(manager, m));
}

// The migrations take the folder and the names of "dbNameList".
template <auto operation>
BridgeValue migration(Manager& manager, const MethodCall& m) {
    (manager.*operation)(m.folderPath(), textElements(m.call, "dbNameList"));
    // No required options are read for these rows. A missing "dbNameList" therefore reaches the
    // manager as no names, without a rejection.
    return {};
}

// ---- the other operations

BridgeValue echo(Manager& manager, const MethodCall& m) { return manager.echo(m.call->stringOption("value", "")); }

BridgeValue createConnection(Manager& manager, const MethodCall& m) {
    // encrypted, mode and version are optional. The entries registered under the database's name
    // are read now, so they must be added before the connection is created.
    manager.createConnection(m.text(0), m.call->boolOption("encrypted", false),
                             m.call->stringOption("mode", "no-encryption"), versionOption(m.call),
                             m.plugin.versionUpgradesFor(m.text(0)), m.readOnly());
    return {};
}

BridgeValue createNCConnection(Manager& manager, const MethodCall& m) {
    manager.createNCConnection(m.text(0), versionOption(m.call));
    return {};
}

BridgeValue getNCDatabasePath(Manager& manager, const MethodCall& m) {
    return manager.getNCDatabasePath(m.text(0), m.text(1));
}

BridgeValue getUrl(Manager& manager, const MethodCall& m) {
    std::string url = manager.getUrl(m.text(0), m.readOnly());
    // An empty path is thrown as a manager failure, so withManager rejects with "getUrl: "
    // followed by the failure's message.
    if (url.empty()) throw PelloraSQLiteError("No path returned");
    return url;
}

BridgeValue execute(Manager& manager, const MethodCall& m) {
    return manager.execute(m.text(0), m.text(1), m.transaction(), m.readOnly());
}

BridgeValue executeSet(Manager& manager, const MethodCall& m) {
    return manager.executeSet(m.text(0), m.array(1), m.transaction(), m.readOnly(), m.returnMode());
}

BridgeValue run(Manager& manager, const MethodCall& m) {
    // The third required option is the values array that goes with the single statement.
    return manager.run(m.text(0), m.text(1), m.array(2), m.transaction(), m.readOnly(), m.returnMode());
}

BridgeValue query(Manager& manager, const MethodCall& m) {
    // Unlike run and execute, query takes no transaction or returnMode option.
    return manager.query(m.text(0), m.text(1), m.array(2), m.readOnly());
}

BridgeValue isJsonValid(Manager& manager, const MethodCall& m) {
    manager.isJsonValid(m.text(0));
    // The manager signals invalid JSON by throwing, so reaching this line means the text was
    // valid.
    return true;
}

BridgeValue exportToJson(Manager& manager, const MethodCall& m) {
    // The export mode has already been limited to "full" or "partial" by the exportMode check.
    return manager.exportToJson(m.text(0), m.text(1), m.readOnly(), m.call->boolOption("encrypted", false));
}

BridgeValue createSyncTable(Manager& manager, const MethodCall& m) {
    // The count is answered as an object under "changes".
    return BridgeObject{{"changes", manager.createSyncTable(m.text(0), m.readOnly())}};
}

BridgeValue setSyncDate(Manager& manager, const MethodCall& m) {
    manager.setSyncDate(m.text(0), m.text(1), m.readOnly());
    return {};
}

BridgeValue copyFromAssets(Manager& manager, const MethodCall& m) {
    // overwrite defaults to true here. Any given value that is not a boolean has already been
    // refused by overwriteFlag.
    manager.copyFromAssets(m.call->boolOption("overwrite", true));
    return {};
}

BridgeValue isTableExists(Manager& manager, const MethodCall& m) {
    // Written out instead of with isOne because it needs the second required text, the table name,
    // as well as readonly.
    return manager.isTableExists(m.text(0), m.text(1), m.readOnly()) == 1;
}

// No option is read; the manager's list becomes an array of texts.
BridgeValue getDatabaseList(Manager& manager, const MethodCall&) { return textValues(manager.getDatabaseList()); }

BridgeValue getMigratableDbList(Manager& manager, const MethodCall& m) {
    return textValues(manager.getMigratableDbList(m.folderPath()));
}

BridgeValue checkConnectionsConsistency(Manager& manager, const MethodCall& m) {
    // Both arrays are read as texts. openModePerName has already ensured the second array is not
    // shorter than the first.
    return manager.checkConnectionsConsistency(m.required.texts(0), m.required.texts(1)) == 1;
}

// The manager's value is answered directly as the result.
BridgeValue isSecretStored(Manager& manager, const MethodCall&) { return manager.isSecretStored(); }

BridgeValue clearEncryptionSecret(Manager& manager, const MethodCall&) {
    manager.clearEncryptionSecret();
    return {};
}

// ---- checks of the options

// An encrypted connection needs a mode that uses the passphrase. With
// encryption off the manager refuses it first, for that reason.
std::optional<std::string> knownMode(const MethodCall& m) {
    // Only encrypted connections are checked; with encrypted false or missing, any mode passes.
    if (!m.call->boolOption("encrypted", false)) return std::nullopt;
    const auto settings = m.plugin.config();
    // A loaded configuration whose iosIsEncryption is not 1 skips the check. Before load there is
    // no configuration, and the mode is checked.
    if (settings && settings->iosIsEncryption != 1) return std::nullopt;
    const std::string mode = m.call->stringOption("mode", "no-encryption");
    const auto& modes = m.plugin.modeList;
    // Any of the three passphrase modes passes. For example, "no-encryption" with encrypted true
    // is refused.
    if (std::find(modes.begin(), modes.end(), mode) != modes.end()) return std::nullopt;
    return "CreateConnection: inMode must be in['encryption','secret','decryption']";
}

std::optional<std::string> executeSetEntries(const MethodCall& m) {
    const BridgeArray& entries = m.array(1);
    // An empty set is refused before any entry is looked at.
    if (entries.empty()) return "ExecuteSet: Must provide a non-empty set of SQL statements";
    for (const auto& entry : entries) {
        const BridgeObject& object = *entry.getObject();
        // An entry must be non-empty and have both keys. For example, {statement: "..."} without
        // "values" refuses the whole set.
        if (object.empty() || !object.count("statement") || !object.count("values")) {
            return "ExecuteSet: Must provide a set as Array of {statement,values}";
        }
    }
    return std::nullopt;
}

std::optional<std::string> exportMode(const MethodCall& m) {
    // Compared exactly, so letter case matters.
    if (m.text(1) == "full" || m.text(1) == "partial") return std::nullopt;
    return "ExportToJson : Json export mode should be 'full' or 'partial'";
}

// The copy replaces the user's databases unless "overwrite" is false: a flag
// given as anything but a boolean (a text "false", 0, null) is refused rather
// than read as absent, which would mean true.
std::optional<std::string> overwriteFlag(const MethodCall& m) {
    const BridgeValue* given = findValue(m.call->optionMap(), "overwrite");
    // A missing flag passes, and the operation then uses true. A boolean passes whatever its
    // value.
    if (!given || given->isBool()) return std::nullopt;
    return "copyFromAssets: Must provide overwrite as a boolean";
}

// One open mode per name, at the same index.
std::optional<std::string> openModePerName(const MethodCall& m) {
    // A longer modes array passes: 2 names with 3 modes is accepted, while 3 names with 2 modes is
    // refused.
    if (m.array(1).size() >= m.array(0).size()) return std::nullopt;
    return "CheckConnectionsConsistency: Must provide a OpenModes Array";
}

// ---- the table

const std::vector<FacadeMethod>& facadeMethods() {
    using R = ResultKind;
    // clang-format off
    static const std::vector<FacadeMethod> table{
        {"echo", PlainMethod{"Echo: ", {}, echo, R::value}},
        {"createConnection", PlainMethod{"CreateConnection: ",
            {database("CreateConnection: Must provide a database name")}, createConnection, R::none, knownMode}},
        {"closeConnection", PlainMethod{"CloseConnection: ",
            {database("CloseConnection: Must provide a database name")}, done<&Manager::closeConnection>, R::none}},
        {"createNCConnection", PlainMethod{"CreateNCConnection: ",
            {text("databasePath", "CreateNCConnection: Must provide a database path")}, createNCConnection, R::none}},
        {"closeNCConnection", PlainMethod{"CloseNCConnection: ",
            {text("databasePath", "CloseNCConnection: Must provide a database path")},
            done<&Manager::closeNCConnection>, R::none}},
        {"getNCDatabasePath", PlainMethod{"getNCDatabasePath: ",
            {text("path", "getNCDatabasePath: Must provide a folder path"),
             database("getNCDatabasePath: Must provide a database name")}, getNCDatabasePath, R::path}},
        {"open", PlainMethod{"Open: ",
            {database("Open: Must provide a database name")}, done<&Manager::open>, R::none}},
        {"close", PlainMethod{"Close: ",
            {database("Close: Must provide a database name")}, done<&Manager::close>, R::none}},
        {"getUrl", PlainMethod{"getUrl: ", {database("GetUrl: Must provide a database name")}, getUrl, R::url}},
        {"getVersion", PlainMethod{"GetVersion: ",
            {database("getVersion: Must provide a database name")}, valueOf<&Manager::getVersion>, R::version}},
        {"execute", PlainMethod{"Execute: ",
            {database("Execute: Must provide a database name"),
             nonEmptyText("statements", "Execute: Must provide raw SQL statements")}, execute, R::changes}},
        {"executeSet", PlainMethod{"ExecuteSet: ",
            {database("ExecuteSet: Must provide a database name"),
             objects("set", "ExecuteSet: Must provide a set of SQL statements")},
            executeSet, R::changes, executeSetEntries}},
        {"run", PlainMethod{"Run: ",
            {database("Run: Must provide a database name"), text("statement", "Run: Must provide a SQL statement"),
             array("values", "Run: Must provide an Array of values")}, run, R::changes}},
        {"query", PlainMethod{"Query: ",
            {database("Query: Must provide a database name"),
             text("statement", "Query: Must provide a query statement"),
             array("values", "Query: Must provide an Array of value")}, query, R::values}},
        {"isDBExists", PlainMethod{"isDBExists: ",
            {database("isDBExists: Must provide a database name")}, isOne<&Manager::isDBExists>, R::result}},
        {"isDBOpen", PlainMethod{"isDBOpen: ",
            {database("idDBOpen: Must provide a database name")}, isOne<&Manager::isDBOpen>, R::result}},
        {"deleteDatabase", PlainMethod{"deleteDatabase: ",
            {database("deleteDatabase: Must provide a database name")}, done<&Manager::deleteDatabase>, R::none}},
        {"importFromJson", PlainMethod{"importFromJson: ",
            {nonEmptyText("jsonstring", "ImportFromJson: Must provide a Stringify Json Object")},
            valueOf<&Manager::importFromJson>, R::changes}},
        {"isJsonValid", PlainMethod{"isJsonValid: ",
            {nonEmptyText("jsonstring", "IsJsonValid: Must provide a Stringify Json Object")}, isJsonValid, R::result}},
        {"exportToJson", PlainMethod{"exportToJson: ",
            {database("ExportToJson: Must provide a database name"),
             nonEmptyText("jsonexportmode", "ExportToJson: Must provide an export mode")},
            exportToJson, R::exportObject, exportMode}},
        {"deleteExportedRows", PlainMethod{"exportToJson: ",
            {database("DeleteExportedRows: Must provide a database name")},
            done<&Manager::deleteExportedRows>, R::none}},
        {"createSyncTable", PlainMethod{"createSyncTable: ",
            {database("createSyncTable: Must provide a database name")}, createSyncTable, R::changes}},
        {"setSyncDate", PlainMethod{"setSyncDate: ",
            {database("setSyncDate: Must provide a database name"),
             text("syncdate", "setSyncDate: Must provide a synchronization date")}, setSyncDate, R::none}},
        {"getSyncDate", PlainMethod{"getSyncDate: ",
            {database("getSyncDate: Must provide a database name")}, valueOf<&Manager::getSyncDate>, R::syncDate}},
        {"addUpgradeStatement", &Plugin::addUpgradeStatement},
        {"copyFromAssets", PlainMethod{"copyFromAssets: ", {}, copyFromAssets, R::none, overwriteFlag}},
        {"isDatabase", PlainMethod{"isDatabase: ",
            {database("isDatabase: Must provide a database name")}, isOne<&Manager::isDatabase>, R::result}},
        {"isNCDatabase", PlainMethod{"isNCDatabase: ",
            {text("databasePath", "isNCDatabase: Must provide a database path")},
            isOne<&Manager::isNCDatabase>, R::result}},
        {"isTableExists", PlainMethod{"IsTableExists: ",
            {database("IsTableExists: Must provide a database name"),
             text("table", "IsTableExists: Must provide a table name")}, isTableExists, R::result}},
        {"getDatabaseList", PlainMethod{"getDatabaseList: ", {}, getDatabaseList, R::values}},
        {"getTableList", PlainMethod{"getDatabaseList: ",
            {database("getDatabaseList: Must provide a database name")}, listOf<&Manager::getTableList>, R::values}},
        {"getMigratableDbList", PlainMethod{"getMigratableDbList: ", {}, getMigratableDbList, R::values}},
        {"addSQLiteSuffix", PlainMethod{"AddSQLiteSuffix: ", {}, migration<&Manager::addSQLiteSuffix>, R::none}},
        {"deleteOldDatabases", PlainMethod{"DeleteOldDatabases: ",
            {}, migration<&Manager::deleteOldDatabases>, R::none}},
        {"moveDatabasesAndAddSuffix", PlainMethod{"moveDatabasesAndAddSuffix: ",
            {}, migration<&Manager::moveDatabasesAndAddSuffix>, R::none}},
        {"checkConnectionsConsistency", PlainMethod{"CheckConnectionsConsistency: ",
            {texts("dbNames", "CheckConnectionsConsistency: Must provide a Connection Array"),
             texts("openModes", "CheckConnectionsConsistency: Must provide a OpenModes Array")},
            checkConnectionsConsistency, R::result, openModePerName, FailedForm::textForm}},
        {"isSecretStored", PlainMethod{"IsSecretStored: ", {}, isSecretStored, R::result}},
        {"setEncryptionSecret", PlainMethod{"SetEncryptionSecret: ",
            {text("passphrase", "SetEncryptionSecret: Must provide a passphrase")},
            done<&Manager::setEncryptionSecret>, R::none}},
        {"changeEncryptionSecret", &Plugin::changeEncryptionSecret},
        {"clearEncryptionSecret", PlainMethod{"ClearEncryptionSecret: ", {}, clearEncryptionSecret, R::none}},
        {"getFromHTTPRequest", &Plugin::getFromHTTPRequest},
        {"checkEncryptionSecret", PlainMethod{"CheckEncryptionSecret: ",
            {text("passphrase", "CheckEncryptionSecret: Must provide a passphrase")},
            isOne<&Manager::checkEncryptionSecret>, R::result}},
        {"isInConfigEncryption", &Plugin::isInConfigEncryption},
        {"isInConfigBiometricAuth", &Plugin::isInConfigBiometricAuth},
        {"isDatabaseEncrypted", PlainMethod{"isDatabaseEncrypted: ",
            {database("isDatabaseEncrypted: Must provide a database name")},
            isOne<&Manager::isDatabaseEncrypted>, R::result}},
        {"beginTransaction", PlainMethod{"BeginTransaction: ",
            {database("BeginTransaction: Must provide a database name")},
            valueOf<&Manager::beginTransaction>, R::changes}},
        {"commitTransaction", PlainMethod{"CommitTransaction: ",
            {database("CommitTransaction: Must provide a database name")},
            valueOf<&Manager::commitTransaction>, R::changes}},
        {"rollbackTransaction", PlainMethod{"RollbackTransaction: ",
            {database("RollbackTransaction: Must provide a database name")},
            valueOf<&Manager::rollbackTransaction>, R::changes}},
        {"isTransactionActive", PlainMethod{"IsTransactionActive: ",
            {database("IsTransactionActive: Must provide a database name")},
            valueOf<&Manager::isTransactionActive>, R::result}},
    };
    // clang-format on
    return table;
}

void runPlain(Plugin& plugin, const PlainMethod& method, const CallPtr& call) {
    // Reading stops at the first missing option. On nullopt nothing more is answered here, since
    // that option's rejection belongs to readRequired.
    auto required = readRequired(call, method.required);
    if (!required) return;
    const MethodCall m{plugin, call, std::move(*required)};
    // The check runs before withManager, so its refusal is answered even before load. That order
    // is what lets knownMode find no configuration and still check the mode.
    if (method.check) {
        if (auto refusal = method.check(m)) return plugin.retHandler.rReject(call, *refusal);
    }
    // run's value reaches rKind only if run returns. A throw is caught by withManager and rejected
    // with the row's prefix, in the row's failed form.
    plugin.withManager(
        call, method.prefix,
        [&](PelloraSQLite& manager) { plugin.retHandler.rKind(call, method.answer, method.run(manager, m)); },
        method.failed);
}

}  // namespace

// Each entry mirrors a table row in order and is published as a promise, hand-written rows
// included.
std::vector<PluginMethodEntry> PelloraSQLitePlugin::publishedMethods() {
    std::vector<PluginMethodEntry> entries;
    entries.reserve(facadeMethods().size());
    for (const FacadeMethod& method : facadeMethods()) entries.push_back({method.name, MethodReturnKind::promise});
    return entries;
}

bool PelloraSQLitePlugin::invokeMethod(const std::string& name, const CallPtr& call) {
    // Searches the rows in order and compares names exactly; the first match runs.
    for (const FacadeMethod& method : facadeMethods()) {
        if (name != method.name) continue;
        // Plain rows go through runPlain. Hand-written rows are member-function pointers called on
        // this plugin, and they read their own options.
        if (const auto* plain = std::get_if<PlainMethod>(&method.body)) {
            runPlain(*this, *plain, call);
        } else {
            (this->*std::get<SpecialMethod>(method.body))(call);
        }
        return true;
    }
    // false tells the caller the name is not in the table; nothing has been answered on the call.
    return false;
}
