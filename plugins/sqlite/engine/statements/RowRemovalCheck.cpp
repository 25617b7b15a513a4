#include "plugins/sqlite/engine/statements/RowRemovalCheck.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "platform/foundation/AsciiText.h"
#include "plugins/sqlite/engine/statements/SqlTokens.h"
#include "plugins/sqlite/engine/statements/TableColumns.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"

namespace UtilsSQLCipher {

WriteWatch::WriteWatch(sqlite3* handle, StatementWrites& writes) : handle_(handle), writes_(writes) {
    sqlite3_set_authorizer(handle_, &observe, this);
}

WriteWatch::~WriteWatch() { sqlite3_set_authorizer(handle_, nullptr, nullptr); }

int WriteWatch::observe(void* self, int action, const char* table, const char* column, const char* database,
                        const char* trigger) {
    if (table == nullptr || database == nullptr || std::string_view(database) != "main") return SQLITE_OK;
    StatementWrites& writes = static_cast<WriteWatch*>(self)->writes_;
    const bool write = action == SQLITE_INSERT || action == SQLITE_UPDATE;
    if (trigger != nullptr) {
        if (write) noteTriggerWrite(writes, table, trigger, action == SQLITE_UPDATE, column);
        auto& deletes = writes.triggerDeletes;
        if (action == SQLITE_DELETE && std::find(deletes.begin(), deletes.end(), table) == deletes.end())
            deletes.emplace_back(table);
        return SQLITE_OK;
    }
    if (action == SQLITE_DROP_TABLE) {
        writes.droppedTable = table;
    } else if (action == SQLITE_DELETE) {
        if (std::find(writes.deletedTables.begin(), writes.deletedTables.end(), table) == writes.deletedTables.end())
            writes.deletedTables.emplace_back(table);
    } else if (write) {
        if (writes.writtenTable.empty()) {
            writes.writtenTable = table;
            writes.writtenByUpdate = action == SQLITE_UPDATE;
        }
        if (action == SQLITE_UPDATE && column != nullptr && writes.writtenTable == table)
            writes.updatedColumns.emplace_back(column);
    }
    return SQLITE_OK;
}

void WriteWatch::noteTriggerWrite(StatementWrites& writes, const char* table, const char* trigger, bool update,
                                  const char* column) {
    auto& all = writes.triggerWrites;
    auto found = std::find_if(all.begin(), all.end(), [&](const StatementWrites::TriggerWrite& known) {
        return known.update == update && known.table == table && known.trigger == trigger;
    });
    if (found == all.end()) found = all.insert(all.end(), {table, trigger, update, {}});
    if (update && column != nullptr) found->columns.emplace_back(column);
}

namespace {

using SqlTokens::Token;
using Kind = Token::Kind;

bool isWord(std::string_view text, const std::vector<Token>& tokens, std::size_t at, std::string_view word) {
    return at < tokens.size() && SqlTokens::isKeyword(text, tokens[at], word);
}

// The index just after a WITH clause's common table expressions, or
// tokens.size() when they do not read as such.
std::size_t afterWithClause(std::string_view text, const std::vector<Token>& tokens, std::size_t at) {
    if (isWord(text, tokens, at, "RECURSIVE")) ++at;
    while (true) {
        if (at >= tokens.size() || (tokens[at].kind != Kind::word && tokens[at].kind != Kind::quoted))
            return tokens.size();
        ++at;  // the name
        if (at < tokens.size() && tokens[at].kind == Kind::open) at = SqlTokens::matchingClose(tokens, at) + 1;
        if (!isWord(text, tokens, at, "AS")) return tokens.size();
        ++at;
        if (isWord(text, tokens, at, "NOT")) ++at;
        if (isWord(text, tokens, at, "MATERIALIZED")) ++at;
        if (at >= tokens.size() || tokens[at].kind != Kind::open) return tokens.size();
        at = SqlTokens::matchingClose(tokens, at) + 1;
        if (at < tokens.size() && tokens[at].kind == Kind::comma) {
            ++at;
            continue;
        }
        return at;
    }
}

// The rows of a catalogue query, read one by one; a failed read reads as no row.
template <class OnRow>
void eachRow(SqliteConnection& db, const std::string& sql, const BridgeArray& values, OnRow onRow) {
    try {
        queryEachRow(db, sql, values, onRow);
    } catch (const UtilsSQLCipherError&) {
    }
}

std::string textColumn(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text != nullptr ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                           : std::string();
}

bool tableDeclaresReplace(SqliteConnection& db, const std::string& table) {
    bool declares = false;
    eachRow(db, "SELECT sql FROM main.sqlite_master WHERE type = 'table' AND name = ?;", {table},
            [&](sqlite3_stmt* row) { declares = declares || declaresReplace(textColumn(row, 0)); });
    return declares;
}

// A unique index (or UNIQUE constraint) beside the primary key, or a rowid
// beside a primary key of its own (an insert may name the rowid): what a
// REPLACE can remove another row by. A conflict on the primary key itself
// only rewrites the row of the key written.
bool hasUniqueBesideKey(SqliteConnection& db, const std::string& table) {
    bool found = false;
    eachRow(db, "SELECT 1 FROM pragma_index_list(?, 'main') WHERE \"unique\" = 1 AND origin <> 'pk';", {table},
            [&](sqlite3_stmt*) { found = true; });
    if (found) return true;
    eachRow(db,
            "SELECT 1 FROM pragma_table_list(?1) AS t, pragma_index_list(?1, 'main') AS i "
            "WHERE t.schema = 'main' AND t.wr = 0 AND i.origin = 'pk';",
            {table}, [&](sqlite3_stmt*) { found = true; });
    return found;
}

// Whether an update of these columns can conflict with another row: it sets
// a key column, the rowid, or a column of a unique index (any column, for a
// partial index or one on an expression).
bool updateMayConflict(SqliteConnection& db, const std::string& table, const std::vector<std::string>& columns) {
    std::vector<std::string> tableColumns;
    std::vector<std::string> guarded;  // key columns and columns of unique indexes
    std::vector<std::string> generated;
    eachRow(db, "SELECT name, pk, hidden IN (2, 3) FROM pragma_table_xinfo(?, 'main');", {table},
            [&](sqlite3_stmt* row) {
                tableColumns.push_back(textColumn(row, 0));
                if (sqlite3_column_int64(row, 1) > 0) guarded.push_back(textColumn(row, 0));
                if (sqlite3_column_int64(row, 2) != 0) generated.push_back(textColumn(row, 0));
            });
    const auto among = [](const std::vector<std::string>& names, const std::string& name) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& other) { return Ascii::equalsIgnoringCase(other, name); });
    };
    // A partial index, or one on an expression or a generated column, may
    // change with any column.
    bool anyColumn = false;
    eachRow(db,
            "SELECT il.partial, ii.cid, ii.name FROM pragma_index_list(?1, 'main') AS il, "
            "pragma_index_info(il.name, 'main') AS ii WHERE il.\"unique\" = 1;",
            {table}, [&](sqlite3_stmt* row) {
                if (sqlite3_column_int64(row, 0) != 0 || sqlite3_column_int64(row, 1) == -2) anyColumn = true;
                if (sqlite3_column_type(row, 2) == SQLITE_NULL) return;
                const std::string name = textColumn(row, 2);
                if (among(generated, name)) anyColumn = true;
                guarded.push_back(name);
            });
    return std::any_of(columns.begin(), columns.end(), [&](const std::string& column) {
        return anyColumn || among(guarded, column) || !among(tableColumns, column);
    });
}

// A table whose columns cannot be read counts as not synchronised: the
// statement's own run reports the fault.
bool readsAsSynchronised(SqliteConnection& db, const std::string& table) {
    try {
        return isSynchronisedTable(db, table);
    } catch (const TableColumnsError&) {
        return false;
    }
}

// Whether the rows written there can meet other rows: for an insert, a unique
// index beside the key (or a rowid beside it); for an update, what it sets.
bool mayMeetOtherRows(SqliteConnection& db, const std::string& table, bool update,
                      const std::vector<std::string>& columns) {
    return update ? updateMayConflict(db, table, columns) : hasUniqueBesideKey(db, table);
}

void addReplaced(std::vector<ReplacedTable>& replaced, const std::string& table, bool update) {
    auto found = std::find_if(replaced.begin(), replaced.end(),
                              [&](const ReplacedTable& known) { return known.name == table; });
    if (found == replaced.end()) found = replaced.insert(replaced.end(), ReplacedTable{table});
    (update ? found->byUpdate : found->byInsert) = true;
}

// The statement's own table.
void ownTableCheck(SqliteConnection& db, const StatementHead& head, const StatementWrites& writes,
                   RowRemovalCheck& check) {
    const std::string& table = writes.writtenTable;
    const bool update = head.keyword == "UPDATE";
    if (table.empty() || (head.keyword != "INSERT" && head.keyword != "REPLACE" && !update)) return;
    if (!head.conflict.empty() && head.conflict != "REPLACE") return;  // the statement's own wins
    if (!readsAsSynchronised(db, table)) return;
    if (head.conflict.empty() && !tableDeclaresReplace(db, table)) return;
    if (mayMeetOtherRows(db, table, update, writes.updatedColumns)) addReplaced(check.replaced, table, update);
}

// Whether a trigger's text holds a REPLACE resolution (the word, not the
// function); one that cannot be read counts as holding one.
bool triggerNamesReplace(SqliteConnection& db, const std::string& trigger) {
    std::optional<std::string> text;
    eachRow(db,
            "SELECT sql FROM main.sqlite_master WHERE type = 'trigger' AND name = ?1 UNION ALL "
            "SELECT sql FROM temp.sqlite_master WHERE type = 'trigger' AND name = ?1;",
            {trigger}, [&](sqlite3_stmt* row) { text = textColumn(row, 0); });
    if (!text) return true;
    const std::vector<Token> tokens = SqlTokens::tokenize(*text).tokens;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (isWord(*text, tokens, i, "REPLACE") && (i + 1 >= tokens.size() || tokens[i + 1].kind != Kind::open))
            return true;
    }
    return false;
}

// The synchronised tables the statement's triggers write by REPLACE. A
// trigger step's OR REPLACE is also the resolution of what the triggers it
// fires write, at any depth, and the engine names only the innermost trigger
// of a write: one trigger of the statement naming REPLACE makes every
// trigger write of it count as replacing.
void triggerWritesCheck(SqliteConnection& db, const StatementHead& head, const StatementWrites& writes,
                        RowRemovalCheck& check) {
    if (!head.conflict.empty() && head.conflict != "REPLACE") return;  // the statement's own wins
    bool replacing = head.conflict == "REPLACE";
    std::set<std::string> read;
    for (const StatementWrites::TriggerWrite& write : writes.triggerWrites) {
        if (replacing) break;
        if (read.insert(write.trigger).second) replacing = triggerNamesReplace(db, write.trigger);
    }
    for (const StatementWrites::TriggerWrite& write : writes.triggerWrites) {
        if ((replacing || tableDeclaresReplace(db, write.table)) && readsAsSynchronised(db, write.table) &&
            mayMeetOtherRows(db, write.table, write.update, write.columns))
            addReplaced(check.replaced, write.table, write.update);
    }
}

// The engine's own tables (a DROP TABLE deletes from the catalogue).
bool isEngineTable(const std::string& table) { return Ascii::startsWithIgnoringCase(table, "sqlite_"); }

// Where the cascade of a statement that deletes only by foreign keys
// starts, for its refusal to name: of the tables it and its triggers write
// (by REPLACE), then those its triggers delete from, the first that a table
// it deletes from references by a cascading key; the written table when
// none reads so.
void nameCascadeStart(SqliteConnection& db, const StatementWrites& writes, RowRemovalCheck& check) {
    std::vector<std::string> referenced;
    for (const std::string& table : writes.deletedTables) {
        eachRow(db, "SELECT \"table\" FROM pragma_foreign_key_list(?, 'main') WHERE upper(on_delete) = 'CASCADE';",
                {table}, [&](sqlite3_stmt* row) { referenced.push_back(textColumn(row, 0)); });
    }
    const auto isReferenced = [&](const std::string& table) {
        return std::any_of(referenced.begin(), referenced.end(),
                           [&](const std::string& name) { return Ascii::equalsIgnoringCase(name, table); });
    };
    std::vector<std::pair<std::string, CascadeCause>> starts{{writes.writtenTable, CascadeCause::replace}};
    for (const auto& write : writes.triggerWrites) starts.emplace_back(write.table, CascadeCause::replace);
    for (const auto& table : writes.triggerDeletes) starts.emplace_back(table, CascadeCause::deleteFrom);
    const auto found = std::find_if(starts.begin(), starts.end(), [&](const auto& start) {
        return !start.first.empty() && isReferenced(start.first);
    });
    std::tie(check.parent, check.cause) = found != starts.end() ? *found : starts.front();
}

void cascadeCheck(SqliteConnection& db, const StatementHead& head, const StatementWrites& writes,
                  RowRemovalCheck& check) {
    const std::vector<std::string>& deleted = writes.deletedTables;
    if (deletesOnlyByForeignKeys(head.keyword)) {
        // Every table it deletes from is a child: even the written table's
        // own rows go only as children of the rows its REPLACE takes.
        for (const std::string& table : deleted) {
            if (!isEngineTable(table) && readsAsSynchronised(db, table)) check.cascaded.push_back(table);
        }
        if (!check.cascaded.empty()) nameCascadeStart(db, writes, check);
        return;
    }
    const bool drop = head.keyword == "DROP" && !writes.droppedTable.empty();
    if ((head.keyword != "DELETE" && !drop) || deleted.size() < 2) return;
    // Only the rows of other tables count: the target's own are what the
    // statement asks for (a dropped table goes whole).
    const std::string& target = drop ? writes.droppedTable : deleted.front();
    for (const std::string& table : deleted) {
        if (table != target && !isEngineTable(table) && readsAsSynchronised(db, table)) check.cascaded.push_back(table);
    }
    if (check.cascaded.empty()) return;
    check.parent = target;
    check.cause = drop ? CascadeCause::dropTable : CascadeCause::deleteFrom;
}

}  // namespace

StatementHead statementHead(std::string_view statement) {
    const SqlTokens::Tokenized parsed = SqlTokens::tokenize(statement);
    const std::vector<Token>& tokens = parsed.tokens;
    std::size_t at = 0;
    if (isWord(statement, tokens, at, "WITH")) at = afterWithClause(statement, tokens, at + 1);
    if (at >= tokens.size() || tokens[at].kind != Kind::word) return {};
    StatementHead head{Ascii::upperCased(SqlTokens::textOf(statement, tokens[at])), {}};
    if (head.keyword == "REPLACE") {
        head.conflict = "REPLACE";
    } else if ((head.keyword == "INSERT" || head.keyword == "UPDATE") && isWord(statement, tokens, at + 1, "OR") &&
               at + 2 < tokens.size()) {
        head.conflict = Ascii::upperCased(SqlTokens::textOf(statement, tokens[at + 2]));
    }
    return head;
}

bool deletesOnlyByForeignKeys(std::string_view keyword) {
    return keyword == "INSERT" || keyword == "REPLACE" || keyword == "UPDATE";
}

bool declaresReplace(std::string_view createTable) {
    const std::vector<Token> tokens = SqlTokens::tokenize(createTable).tokens;
    for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
        if (isWord(createTable, tokens, i, "ON") && isWord(createTable, tokens, i + 1, "CONFLICT") &&
            isWord(createTable, tokens, i + 2, "REPLACE"))
            return true;
    }
    return false;
}

bool isSynchronisedTable(SqliteConnection& db, const std::string& table) {
    // The engine's own column look-up ignores letter case: the names as
    // declared, which a select of the two columns reports, decide.
    sqlite3* handle = db.mDb.get();
    for (const char* column : {"last_modified", "sql_deleted"}) {
        if (sqlite3_table_column_metadata(handle, "main", table.c_str(), column, nullptr, nullptr, nullptr, nullptr,
                                          nullptr) != SQLITE_OK)
            return false;
    }
    SqliteStatement statement;
    const int rc = statement.prepare(
        handle, "SELECT last_modified, sql_deleted FROM main." + UtilsSQLStatement::quoteName(table) + ";");
    if (rc != SQLITE_OK) {
        throw TableColumnsError(TableColumnsError::Case::getTableColumnNamesTypes,
                                engineFailureText("Error: getTableColumnNamesTypes Failed in selectSQL : ", rc, handle));
    }
    const auto declared = [&](int column, std::string_view name) {
        const char* origin = sqlite3_column_origin_name(statement.get(), column);
        return origin != nullptr && std::string_view(origin) == name;
    };
    return declared(0, "last_modified") && declared(1, "sql_deleted");
}

std::optional<RowRemovalCheck> rowRemovalCheckFor(SqliteConnection& db, std::string_view statement,
                                                  const StatementWrites& writes) {
    if (writes.writtenTable.empty() && writes.deletedTables.size() < 2 && writes.triggerWrites.empty())
        return std::nullopt;
    StatementHead head = statementHead(statement);
    // A head the reader cannot tell is taken for a REPLACE: the run's check
    // decides, at the price of its reads.
    if (head.keyword.empty() && !writes.writtenTable.empty())
        head = {writes.writtenByUpdate ? "UPDATE" : "INSERT", "REPLACE"};
    RowRemovalCheck check;
    ownTableCheck(db, head, writes, check);
    triggerWritesCheck(db, head, writes, check);
    cascadeCheck(db, head, writes, check);
    if (check.replaced.empty() && check.cascaded.empty()) return std::nullopt;
    return check;
}

}  // namespace UtilsSQLCipher
