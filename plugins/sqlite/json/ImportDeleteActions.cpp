// The ON DELETE actions of the rows a partial import deletes: the values kept
// before each delete, and the pass over the referencing tables after the rows.
#include "plugins/sqlite/json/ImportDeleteActions.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/foundation/AsciiText.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsSQLCipher.h"
#include "plugins/sqlite/engine/statements/UtilsDelete.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"
#include "plugins/sqlite/json/ImportFromJson.h"
#include "plugins/sqlite/json/ImportSql.h"

namespace ImportFromJson {
namespace {

using UtilsSQLStatement::quoteName;

enum class Action { cascade, setNull, setDefault, restrict };

// The actions taken; NO ACTION (and anything else) is none.
std::optional<Action> actionOf(const std::string& onDelete) {
    const std::string action = Ascii::upperCased(onDelete);
    if (action == "CASCADE") return Action::cascade;
    if (action == "SET NULL") return Action::setNull;
    if (action == "SET DEFAULT") return Action::setDefault;
    if (action == "RESTRICT") return Action::restrict;
    return std::nullopt;
}

// A key of `child` that reads columns of the table in question.
struct ChildKey {
    std::string child;
    std::vector<std::string> columns;        // the child's
    std::vector<std::string> parentColumns;  // the columns of the table they reference
    Action action;
};

// A table's columns, read as the app's soft DELETE reads them, and whether
// it takes part in synchronisation.
struct TableFacts {
    std::vector<UtilsDelete::ColumnInfo> columns;
    bool hasSqlDeleted = false;
    bool hasLastModified = false;
};

// Values of `columns` kept from rows of a level's table, in a temporary
// table whose columns are v1, v2, ... with those columns' affinities.
struct Store {
    std::vector<std::string> columns;
    std::string name;  // in the temp schema

    std::string qualified() const { return "temp." + quoteName(name); }
};

std::string lower(const std::string& name) { return Ascii::lowerCased(name); }

bool sameColumns(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const std::string& x, const std::string& y) { return lower(x) == lower(y); });
}

std::string quotedList(const std::vector<std::string>& names, const std::string& qualifier = "") {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + qualifier + quoteName(name);
    return out;
}

std::string storeColumns(std::size_t count, const std::string& qualifier = "") {
    std::string out;
    for (std::size_t i = 1; i <= count; ++i) out += (i > 1 ? ", " : "") + qualifier + "v" + std::to_string(i);
    return out;
}

// A key's value as the RESTRICT refusal names it: a text quoted, a number in
// digits, a byte array in SQL's blob form.
std::string valueText(const BridgeValue& value) {
    if (const auto* text = value.getString()) return "\"" + *text + "\"";
    if (const auto integer = value.getInt()) return std::to_string(*integer);
    if (const auto real = value.getDouble()) {
        char digits[32];
        const auto end = std::to_chars(digits, digits + sizeof digits, *real).ptr;
        return std::string(digits, end);
    }
    if (const auto* bytes = value.getArray()) {
        static constexpr char hex[] = "0123456789ABCDEF";
        std::string out = "X'";
        for (const BridgeValue& byte : *bytes) {
            const auto b = static_cast<unsigned>(byte.getInt().value_or(0)) & 0xFFu;
            out += hex[b >> 4];
            out += hex[b & 0xFu];
        }
        return out + "'";
    }
    return "NULL";
}

std::string keyText(const BridgeArray& values) {
    std::string out;
    for (const BridgeValue& value : values) out += (out.empty() ? "" : ", ") + valueText(value);
    return out;
}

// Rows of one table that went (deleted, or marked deleted) and what their
// children reference of them.
struct Level {
    std::string table;
    bool marked = false;
    std::vector<std::string> path;  // lower-cased: the first table down to this one
    std::vector<ChildKey> keys;     // the keys whose action these rows take
    std::vector<Store> stores;      // one per referenced column list of `keys`

    const Store* storeFor(const std::vector<std::string>& columns) const {
        const auto found = std::find_if(stores.begin(), stores.end(),
                                        [&](const Store& store) { return sameColumns(store.columns, columns); });
        return found == stores.end() ? nullptr : &*found;
    }
};

// One statement run once, worded as the rows step's writes.
void runOnce(sqlite3* handle, const std::string& sql) {
    ImportSql::ReusedStatement(handle, sql, ImportSql::ReusedStatement::Use::write).run({});
}

}  // namespace

class DeletedRowActions::Work {
public:
    explicit Work(SqliteConnection& db) : db_(db), handle_(db.mDb.get()) {}

    ~Work() {
        keepers_.clear();
        for (const std::string& name : liveStores_) {
            // Inside the import's transaction, whose rollback also undoes them.
            const std::string drop = "DROP TABLE IF EXISTS temp." + quoteName(name) + ";";
            sqlite3_exec(handle_, drop.c_str(), nullptr, nullptr, nullptr);
        }
    }

    void keepReferencedValues(const std::string& table, const std::string& keyColumn, const BridgeValue& key) {
        auto [entry, added] = started_.try_emplace(lower(table));
        if (added) {
            entry->second = startLevel(table, false, {lower(table)});
            for (const Store& store : entry->second.stores) {
                keepers_[lower(table)].push_back(std::make_unique<ImportSql::ReusedStatement>(
                    handle_, keepStatement(entry->second, store, quoteName(keyColumn) + " = ?"),
                    ImportSql::ReusedStatement::Use::write));
            }
        }
        for (const auto& keeper : keepers_[lower(table)]) counted([&] { keeper->run(BridgeArray{key}); });
    }

    void apply() {
        keepers_.clear();
        // By lower-cased name: the description's order makes no difference.
        for (auto& [name, level] : started_) process(level);
        started_.clear();
    }

    std::int64_t bookkeeping() const { return bookkeeping_; }

private:
    // The tables' keys that take an action, by lower-cased referenced table.
    const std::vector<ChildKey>& childKeys(const std::string& table) {
        auto [entry, added] = childKeys_.try_emplace(lower(table));
        if (!added) return entry->second;
        std::vector<UtilsDelete::Reference> references;
        try {
            references = UtilsDelete::getReferences(db_, table);
        } catch (const UtilsDeleteError& error) {
            throw ImportSql::SqlError(error.message());
        }
        for (const UtilsDelete::Reference& reference : references) {
            const auto action = actionOf(reference.key.action);
            // A key whose columns do not pair up references nothing the engine could find.
            if (!action || reference.key.forKeys.size() != reference.key.refKeys.size()) continue;
            entry->second.push_back({reference.table, reference.key.forKeys, reference.key.refKeys, *action});
        }
        return entry->second;
    }

    const TableFacts& facts(const std::string& table) {
        auto [entry, added] = facts_.try_emplace(lower(table));
        if (!added) return entry->second;
        TableFacts& facts = entry->second;
        try {
            facts.columns = UtilsDelete::tableColumns(db_, table);
        } catch (const UtilsSQLCipherError& error) {
            throw ImportSql::SqlError(error.message());
        }
        facts.hasSqlDeleted = UtilsDelete::hasColumn(facts.columns, "sql_deleted");
        facts.hasLastModified = UtilsDelete::hasColumn(facts.columns, "last_modified");
        return facts;
    }

    // " COLLATE x" when the referenced column compares by another collation
    // than the default, as the engine's own check of the key does.
    std::string parentCollation(const std::string& table, const std::string& column) {
        const char* collation = nullptr;
        if (sqlite3_table_column_metadata(handle_, "main", table.c_str(), column.c_str(), nullptr, &collation, nullptr,
                                          nullptr, nullptr) != SQLITE_OK ||
            collation == nullptr || sqlite3_stricmp(collation, "BINARY") == 0)
            return "";
        return " COLLATE " + quoteName(collation);
    }

    Level startLevel(const std::string& table, bool marked, std::vector<std::string> path) {
        Level level{table, marked, std::move(path), {}, {}};
        for (const ChildKey& key : childKeys(table)) {
            if (std::find(level.path.begin(), level.path.end(), lower(key.child)) != level.path.end()) continue;
            // Under a tombstone a child without sql_deleted keeps its parent.
            if (marked && key.action == Action::cascade && !facts(key.child).hasSqlDeleted) continue;
            level.keys.push_back(key);
            if (!level.storeFor(key.parentColumns)) level.stores.push_back(createStore(table, key.parentColumns));
        }
        return level;
    }

    Store createStore(const std::string& table, const std::vector<std::string>& columns) {
        Store store{columns, "import_deleted_values_" + std::to_string(nextStore_++)};
        std::string select;
        for (std::size_t i = 0; i < columns.size(); ++i)
            select += (i ? ", " : "") + quoteName(columns[i]) + " AS v" + std::to_string(i + 1);
        runBookkeeping("CREATE TABLE " + store.qualified() + " AS SELECT " + select + " FROM main." +
                       quoteName(table) + " WHERE 0;");
        liveStores_.insert(store.name);
        return store;
    }

    static std::string keepStatement(const Level& level, const Store& store, const std::string& where) {
        return "INSERT INTO " + store.qualified() + " SELECT " + quotedList(store.columns) + " FROM main." +
               quoteName(level.table) + " WHERE " + where + ";";
    }

    void dropStores(Level& level) {
        for (const Store& store : level.stores) {
            runBookkeeping("DROP TABLE " + store.qualified() + ";");
            liveStores_.erase(store.name);
        }
        level.stores.clear();
    }

    // Values a row of the table still holds (another row of the key, or one
    // the description wrote) are no longer gone.
    void forgetValuesStillHeld(const Level& level) {
        for (const Store& store : level.stores) {
            runBookkeeping("DELETE FROM " + store.qualified() + " WHERE EXISTS (SELECT 1 FROM main." +
                           quoteName(level.table) + " AS held WHERE (" + quotedList(store.columns, "held.") +
                           ") = (" + storeColumns(store.columns.size(), quoteName(store.name) + ".") + "));");
        }
    }

    void process(Level& level) {
        if (!level.marked) forgetValuesStillHeld(level);
        for (const ChildKey& key : level.keys) {
            const Store& store = *level.storeFor(key.parentColumns);
            const TableFacts& child = facts(key.child);
            std::string columns;
            for (std::size_t i = 0; i < key.columns.size(); ++i)
                columns += (i ? ", " : "") + quoteName(key.columns[i]) +
                           parentCollation(level.table, key.parentColumns[i]);
            const std::string where = "(" + columns + ") IN (SELECT " + storeColumns(store.columns.size()) +
                                      " FROM " + store.qualified() + ")" +
                                      (child.hasSqlDeleted ? " AND \"sql_deleted\" = 0" : "");
            const std::string target = "main." + quoteName(key.child);
            // Stamped as the app's soft DELETE stamps.
            const std::string stamp = child.hasLastModified ? std::string(", ") + UtilsDelete::lastModifiedNow : "";
            switch (key.action) {
            case Action::restrict: refuseWhenReferenced(level, key, target, where); break;
            case Action::cascade: {
                std::vector<std::string> path = level.path;
                path.push_back(lower(key.child));
                Level below = startLevel(key.child, child.hasSqlDeleted, std::move(path));
                for (const Store& kept : below.stores) runBookkeeping(keepStatement(below, kept, where));
                act(child.hasSqlDeleted ? "UPDATE " + target + " SET \"sql_deleted\" = 1" + stamp + " WHERE " + where
                                        : "DELETE FROM " + target + " WHERE " + where);
                process(below);
                break;
            }
            case Action::setNull:
            case Action::setDefault: act("UPDATE " + target + " SET " + keyReplacements(key, child) + stamp +
                                         " WHERE " + where);
                break;
            }
        }
        dropStores(level);
    }

    static std::string keyReplacements(const ChildKey& key, const TableFacts& child) {
        std::string set;
        for (const auto& [column, replacement] :
             UtilsDelete::keyReplacements(key.columns, child.columns, key.action == Action::setDefault))
            set += (set.empty() ? "" : ", ") + quoteName(column) + " = " + replacement;
        return set;
    }

    void refuseWhenReferenced(const Level& level, const ChildKey& key, const std::string& target,
                              const std::string& where) {
        const std::string columns = quotedList(key.columns);
        const auto rows = ImportSql::queryRows(
            handle_, "SELECT " + columns + " FROM " + target + " WHERE " + where + " ORDER BY " + columns + " LIMIT 1;",
            {});
        if (rows.empty()) return;
        throw ImportFromJsonError(ImportFromJsonError::Case::createDatabaseData,
                                  "Restrict mode related items exist please delete them first: rows of " + key.child +
                                      " reference " + level.table + " " + keyText(rows.front()));
    }

    void act(const std::string& sql) { runOnce(handle_, sql); }

    // Runs `body`, leaving what it changed out of the import's count.
    template <class Body>
    void counted(Body&& body) {
        const std::int64_t before = sqlite3_total_changes64(handle_);
        try {
            body();
        } catch (...) {
            bookkeeping_ += sqlite3_total_changes64(handle_) - before;
            throw;
        }
        bookkeeping_ += sqlite3_total_changes64(handle_) - before;
    }

    void runBookkeeping(const std::string& sql) {
        counted([&] { runOnce(handle_, sql); });
    }

    SqliteConnection& db_;
    sqlite3* handle_;
    std::int64_t bookkeeping_ = 0;
    int nextStore_ = 0;
    std::map<std::string, Level> started_;  // by lower-cased name of the table the rows step deleted from
    std::map<std::string, std::vector<std::unique_ptr<ImportSql::ReusedStatement>>> keepers_;
    std::map<std::string, std::vector<ChildKey>> childKeys_;
    std::map<std::string, TableFacts> facts_;
    std::set<std::string> liveStores_;
};

DeletedRowActions::DeletedRowActions(SqliteConnection& db) : work_(std::make_unique<Work>(db)) {}

DeletedRowActions::~DeletedRowActions() = default;

void DeletedRowActions::keepReferencedValues(const std::string& table, const std::string& keyColumn,
                                             const BridgeValue& key) {
    work_->keepReferencedValues(table, keyColumn, key);
}

void DeletedRowActions::apply() {
    try {
        work_->apply();
    } catch (const ImportSql::SqlError& error) {
        throw ImportFromJsonError(ImportFromJsonError::Case::createDatabaseData, error.what());
    }
}

std::int64_t DeletedRowActions::bookkeepingChanges() const { return work_->bookkeeping(); }

}  // namespace ImportFromJson
