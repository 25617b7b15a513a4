/*
 * Turns a DELETE on a synchronised table into an UPDATE that sets sql_deleted = 1 and stamps
 * last_modified, after first applying the ON DELETE action that each referencing table declares
 * against it. deleteSQL finds the target table and WHERE clause, and inside a savepoint
 * findReferencesAndUpdate walks the catalogue's foreign keys: CASCADE marks referencing rows and
 * recurses into their own referencers, SET NULL and SET DEFAULT rewrite the keys, RESTRICT
 * refuses. The referencing rows are changed before deleteSQL returns, while running the returned
 * UPDATE is left to the caller. Other helpers read the rowids an UPDATE or DELETE will touch and
 * its RETURNING values for them, and refuseUnmarkedDelete refuses statements that remove rows of
 * synchronised tables without beginning with DELETE.
 */
#include "plugins/sqlite/engine/statements/UtilsDelete.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>

#include "platform/foundation/AsciiText.h"
#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsBinding.h"
#include "plugins/sqlite/engine/statements/RowRemovalCheck.h"
#include "plugins/sqlite/engine/statements/TableColumns.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatementsRows.h"

namespace UtilsDelete {
namespace {

using Error = UtilsDeleteError;
using Case = UtilsDeleteError::Case;
using CipherError = UtilsSQLCipherError;
using UtilsSQLStatement::quoteName;

// The query's rows without the column entry.
BridgeArray dataRows(BridgeArray rows) {
    // Only a first row holding an ios_columns entry is dropped; a result without one keeps all its
    // rows.
    if (!rows.empty() && rows.front().find("ios_columns") != nullptr) rows.erase(rows.begin());
    return rows;
}

std::string textOf(const BridgeValue& row, const std::string& key) {
    const BridgeValue* value = row.find(key);
    // A missing or non-string value reads as an empty string, so an absent table name or action
    // compares equal to empty.
    return value != nullptr && value->isString() ? *value->getString() : std::string();
}

}  // namespace

std::vector<ColumnInfo> tableColumns(SqliteConnection& db, const std::string& table) {
    std::vector<ColumnInfo> columns;
    for (const BridgeValue& row :
         dataRows(UtilsSQLCipher::querySQL(db, "SELECT name, dflt_value, pk FROM pragma_table_info(?, 'main');", {table}))) {
        ColumnInfo column{textOf(row, "name"), std::nullopt, 0};
        const BridgeValue* declared = row.find("dflt_value");
        // A NULL default leaves declaredDefault empty; a string is the default's SQL text, which
        // keyReplacements later writes unchanged into an UPDATE.
        if (declared != nullptr && declared->isString()) column.declaredDefault = *declared->getString();
        const BridgeValue* pk = row.find("pk");
        if (pk != nullptr && pk->isInt()) column.primaryKeyPosition = *pk->getInt();
        columns.push_back(std::move(column));
    }
    return columns;
}

bool hasColumn(const std::vector<ColumnInfo>& columns, std::string_view name) {
    return std::any_of(columns.begin(), columns.end(), [&](const ColumnInfo& c) { return c.name == name; });
}

namespace {

// Upper case, with every run of white space made one blank ("SET   NULL").
std::string normalisedAction(std::string_view action) {
    std::string out;
    for (char c : action) {
        if (Ascii::isSpace(c)) {
            // Leading white space is dropped because nothing has been written yet. Example: "set
            // null" becomes "SET NULL".
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += Ascii::toUpper(c);
        }
    }
    return out;
}

std::string quotedList(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + quoteName(name);
    return out;
}

std::string rowidList(const std::vector<std::int64_t>& rowids) {
    std::string out;
    // No blank follows the comma, and an empty list gives an empty string; treatReferences skips
    // empty rowid lists before building any clause from them.
    for (std::int64_t rowid : rowids) out += (out.empty() ? "" : ",") + std::to_string(rowid);
    return out;
}

// The foreign-key rows of the catalogue, grouped by (referencing table, key id).
std::vector<Reference> referencesFromRows(SqliteConnection& db, const std::string& table, const BridgeArray& rows) {
    std::vector<Reference> references;
    std::string currentTable;
    std::int64_t currentId = -1;
    for (const BridgeValue& row : rows) {
        const std::string child = textOf(row, "child");
        const BridgeValue* id = row.find("id");
        const std::int64_t keyId = id != nullptr && id->isInt() ? *id->getInt() : -1;
        // The rows come ordered by child table, key id and column sequence, so a new reference
        // starts exactly when the table or key id changes, and a composite key gathers all its
        // column pairs in order.
        if (references.empty() || child != currentTable || keyId != currentId) {
            // The action is the group's first on_delete; the referenced table is the one asked
            // about, in the caller's letter case.
            references.push_back({child, {{}, table, {}, textOf(row, "onDelete")}});
            currentTable = child;
            currentId = keyId;
        }
        UtilsSQLStatement::ForeignKeyInfo& key = references.back().key;
        key.forKeys.push_back(textOf(row, "fromColumn"));
        const BridgeValue* to = row.find("toColumn");
        // A NULL "to" column adds no referenced column, which leaves refKeys empty for the
        // primary-key lookup below.
        if (to != nullptr && to->isString()) key.refKeys.push_back(*to->getString());
    }
    // A key declared without referenced columns points at the primary key.
    for (Reference& reference : references) {
        if (!reference.key.refKeys.empty()) continue;
        // The referenced table's columns are read once for each such key. Example: with PRIMARY
        // KEY (b, a), b has pk 1 and a has pk 2, so refKeys become b, a.
        std::vector<ColumnInfo> columns = tableColumns(db, table);
        std::erase_if(columns, [](const ColumnInfo& c) { return c.primaryKeyPosition == 0; });
        std::sort(columns.begin(), columns.end(),
                  [](const ColumnInfo& a, const ColumnInfo& b) { return a.primaryKeyPosition < b.primaryKeyPosition; });
        for (const ColumnInfo& column : columns) reference.key.refKeys.push_back(column.name);
    }
    return references;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> keyReplacements(const std::vector<std::string>& keyColumns,
                                                                 const std::vector<ColumnInfo>& columns,
                                                                 bool useDeclaredDefault) {
    std::vector<std::pair<std::string, std::string>> replacements;
    for (const std::string& key : keyColumns) {
        // A key column gets NULL unless SET DEFAULT asked for declared defaults and the table
        // declares one for that column.
        std::string replacement = "NULL";
        if (useDeclaredDefault) {
            // A key may name its column in another letter case than the table does.
            const auto column = std::find_if(columns.begin(), columns.end(),
                                             [&](const ColumnInfo& c) { return Ascii::equalsIgnoringCase(c.name, key); });
            if (column != columns.end() && column->declaredDefault) replacement = *column->declaredDefault;
        }
        replacements.emplace_back(key, replacement);
    }
    return replacements;
}

namespace {

UpdateParts stampedWhenSynchronised(UpdateParts parts, const std::vector<ColumnInfo>& columns) {
    // Only a table with a last_modified column is stamped; the comma is left out when nothing else
    // is set.
    if (hasColumn(columns, "last_modified"))
        parts.first += std::string(parts.first.empty() ? "" : ", ") + lastModifiedNow;
    return parts;
}

void runUpdate(SqliteConnection& db, const std::string& table, const UpdateParts& parts) {
    const std::string update = "UPDATE " + quoteName(table) + " SET " + parts.first + " " + parts.second;
    const auto result = UtilsSQLCipher::prepareSQL(db, update, {}, false, "no");
    // A lastId of -1 from prepareSQL is taken as the update's failure.
    if (result.lastId == -1)
        throw Error(Case::executeUpdateForDelete, "UPDATE sql_deleted failed for table: " + table + " ");
}

// `path`: the tables (lower case) from the deleted one down to `table`, so a
// reference back into it (a self-reference or a cycle) is not followed.
void treatReferences(SqliteConnection& db, const std::string& table, const std::string& whereClause,
                     const std::vector<std::string>& whereColumns, const BridgeArray& values,
                     const std::vector<std::string>& path) {
    // path is copied for each CASCADE branch below, so sibling references never see each other's
    // tables.
    for (const Reference& reference : getReferences(db, table)) {
        // References from tables already on the path are skipped, which stops self-references and
        // cycles from recursing forever.
        if (std::find(path.begin(), path.end(), Ascii::lowerCased(reference.table)) != path.end()) continue;
        const std::string action = normalisedAction(reference.key.action);
        // Both spellings of no action, and an empty action, leave the referencing rows alone.
        if (action == "NO ACTION" || action == "NO_ACTION" || action.empty()) continue;
        // Each referencing column must pair with one referenced column for the tuple IN comparison
        // of the search.
        if (reference.key.forKeys.size() != reference.key.refKeys.size()) {
            throw Error(Case::findReferencesAndUpdate, "findReferencesAndUpdate: no foreignKeyInfo colNames");
        }
        // When the WHERE clause's columns include every key column of the reference, the call
        // refuses with findReferencesAndUpdate instead of searching.
        if (allContained(reference.key.forKeys, whereColumns)) {
            throw Error(Case::findReferencesAndUpdate,
                        "Not implemented. Please transfer your example to the maintener");
        }
        // The caller's values are passed on because the clause placed in the sub-select repeats
        // the caller's parameters.
        const std::vector<std::int64_t> rowids = searchForRelatedItems(
            db, reference.table, table, whereClause, reference.key.forKeys, reference.key.refKeys, values);
        if (rowids.empty()) continue;
        // RESTRICT refuses only when live referencing rows were found.
        if (action == "RESTRICT") {
            throw Error(Case::upDateWhereForRestrict, "Restrict mode related items exist please delete them first");
        }
        const std::vector<ColumnInfo> columns = tableColumns(db, reference.table);
        const bool hasSqlDeleted = hasColumn(columns, "sql_deleted");
        if (action == "CASCADE") {
            if (!hasSqlDeleted) continue;  // no soft-delete column: the rows keep pointing at a row that stays
            std::vector<std::string> deeper = path;
            deeper.push_back(Ascii::lowerCased(reference.table));
            // The recursion runs before these rows are marked: its sub-select matches referenced
            // rows only while sql_deleted = 0, so marked rows would hide their own referencers.
            // Its clause names the rowids directly and binds no values.
            treatReferences(db, reference.table, "rowid IN (" + rowidList(rowids) + ")", {"rowid"}, {}, deeper);
            runUpdate(db, reference.table, stampedWhenSynchronised(upDateWhereForCascade("rowid", rowids), columns));
        } else {
            // Every action not handled above, SET NULL among them, rewrites the keys; only SET
            // DEFAULT takes the declared defaults.
            const auto replacements = keyReplacements(reference.key.forKeys, columns, action == "SET DEFAULT");
            runUpdate(db, reference.table,
                      stampedWhenSynchronised(upDateWhereForDefault(replacements, "rowid", rowids, hasSqlDeleted),
                                              columns));
        }
    }
}

// Binds to the select the values of the statement's parameters that it
// repeats: by name for named parameters, else by position counted from the
// statement's last parameter (the select repeats the statement's tail).
void bindRepeatedParameters(sqlite3_stmt* select, sqlite3_stmt* statement, const BridgeArray& values) {
    const int selectCount = sqlite3_bind_parameter_count(select);
    const int statementCount = statement != nullptr ? sqlite3_bind_parameter_count(statement) : selectCount;
    for (int index = 1; index <= selectCount; ++index) {
        const char* name = sqlite3_bind_parameter_name(select, index);
        // Unnamed parameters count back from the statement's last one. Example: a statement with 3
        // parameters whose select repeats its last 2 binds select index 1 to value 2 and index 2
        // to value 3. Without a statement, each index takes the value at its own position.
        int source = statementCount - selectCount + index;
        if (name != nullptr && statement != nullptr && name[0] != '?')
            source = sqlite3_bind_parameter_index(statement, name);
        // A numbered ?NNN names its value directly.
        if (name != nullptr && name[0] == '?') source = std::atoi(name + 1);
        // A source outside the values leaves that parameter unbound.
        if (source >= 1 && static_cast<std::size_t>(source) <= values.size()) {
            UtilsBinding::bindValue(select, values[static_cast<std::size_t>(source - 1)], index);
        }
    }
}

SqliteStatement prepareRead(SqliteConnection& db, const std::string& sql) {
    SqliteStatement statement;
    const int rc = statement.prepare(db.mDb.get(), sql);
    if (rc != SQLITE_OK) {
        throw Error(Case::getUpdDelReturnedValues,
                    UtilsSQLCipher::engineFailureText("Error: querySQL prepare failed rc: ", rc, db.mDb.get()));
    }
    return statement;
}

void finishRead(SqliteConnection& db, SqliteStatement& statement, int lastStep) {
    const int rc = statement.finalize();
    // A failed step is reported as well as a failed finalize; the finalize code is shown when both
    // fail.
    if (rc != SQLITE_OK || lastStep != SQLITE_DONE) {
        throw Error(Case::getUpdDelReturnedValues,
                    UtilsSQLCipher::engineFailureText("Error: querySQL finalize failed rc: ",
                                                      rc != SQLITE_OK ? rc : lastStep, db.mDb.get()));
    }
}

}  // namespace

bool allContained(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // An empty `a` counts as contained in any `b`.
    return std::all_of(a.begin(), a.end(),
                       [&](const std::string& x) { return std::find(b.begin(), b.end(), x) != b.end(); });
}

std::vector<Reference> getReferences(SqliteConnection& db, const std::string& table) {
    // Internal sqlite_ tables are excluded (the backslash makes the underscore literal), the
    // referenced table matches in any letter case, and the ORDER BY gives referencesFromRows the
    // grouping it relies on.
    static constexpr const char* kQuery =
        "SELECT m.name AS child, f.id AS id, f.\"from\" AS fromColumn, f.\"to\" AS toColumn, f.on_delete AS onDelete "
        "FROM sqlite_master AS m JOIN pragma_foreign_key_list(m.name) AS f "
        "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND f.\"table\" = ? COLLATE NOCASE "
        "ORDER BY m.name, f.id, f.seq;";
    return rethrowAs<Error>(Case::getReferences, {CipherError::Case::querySQL}, [&] {
        return referencesFromRows(db, table, dataRows(UtilsSQLCipher::querySQL(db, kQuery, {table})));
    });
}

std::vector<std::int64_t> searchForRelatedItems(SqliteConnection& db, const std::string& referencing,
                                                const std::string& referenced, const std::string& whereClause,
                                                const std::vector<std::string>& keyColumns,
                                                const std::vector<std::string>& referencedColumns,
                                                const BridgeArray& values) {
    return rethrowAs<Error>(Case::searchForRelatedItems, {CipherError::Case::querySQL}, [&] {
        // The clause sits in the sub-select of the referenced table, so its
        // unqualified columns are that table's, whatever the referencing one holds.
        const bool referencedLive = hasColumn(tableColumns(db, referenced), "sql_deleted");
        const bool referencingLive = hasColumn(tableColumns(db, referencing), "sql_deleted");
        // Example: for child(pid) referencing parent(id) with clause id = ?, the query reads
        // SELECT rowid AS rowid FROM child WHERE (pid) IN (SELECT id FROM parent WHERE (id = ?)
        // AND sql_deleted = 0) AND sql_deleted = 0; with the names quoted.
        const std::string query =
            "SELECT rowid AS rowid FROM " + quoteName(referencing) + " WHERE (" + quotedList(keyColumns) +
            ") IN (SELECT " + quotedList(referencedColumns) + " FROM " + quoteName(referenced) + " WHERE (" +
            UtilsSQLStatement::closeLineComment(whereClause) + ")" + (referencedLive ? " AND sql_deleted = 0" : "") +
            ")" + (referencingLive ? " AND sql_deleted = 0" : "") + ";";
        std::vector<std::int64_t> rowids;
        for (const BridgeValue& row : dataRows(UtilsSQLCipher::querySQL(db, query, values))) {
            const BridgeValue* rowid = row.find("rowid");
            if (rowid != nullptr && rowid->isInt()) rowids.push_back(*rowid->getInt());
        }
        return rowids;
    });
}

UpdateParts upDateWhereForCascade(const std::string& keyName, const std::vector<std::int64_t>& rowids) {
    // Example: rowids 4 and 7 with keyName rowid give "sql_deleted = 1" and "WHERE rowid IN
    // (4,7);".
    return {"sql_deleted = 1", "WHERE " + keyName + " IN (" + rowidList(rowids) + ");"};
}

UpdateParts upDateWhereForDefault(const std::vector<std::pair<std::string, std::string>>& keyReplacements,
                                  const std::string& keyName, const std::vector<std::int64_t>& rowids,
                                  bool hasSqlDeleted) {
    std::string set;
    // Every pair ends with ", ", which is followed by sql_deleted = 0 or cut off below. Example:
    // the pair (pid, NULL) on a table with sql_deleted gives pid = NULL, sql_deleted = 0, with pid
    // quoted.
    for (const auto& [column, replacement] : keyReplacements) set += quoteName(column) + " = " + replacement + ", ";
    if (hasSqlDeleted) {
        set += "sql_deleted = 0";
    } else if (!set.empty()) {
        // With no sql_deleted column only the trailing ", " is removed; no pairs and no such
        // column give an empty SET list.
        set.resize(set.size() - 2);
    }
    return {set, "WHERE " + keyName + " IN (" + rowidList(rowids) + ");"};
}

bool findReferencesAndUpdate(SqliteConnection& db, const std::string& table, const std::string& whereClause,
                             const std::vector<std::string>& whereColumns, const BridgeArray& values) {
    rethrowAs<Error>(
        Case::findReferencesAndUpdate,
        {CasePrefix::passing(Case::getReferences), CasePrefix::passing(Case::searchForRelatedItems),
         ErrorCase::anyOf<Error>(), CipherError::Case::querySQL, CipherError::Case::prepareSQL},
        [&] { treatReferences(db, table, whereClause, whereColumns, values, {Ascii::lowerCased(table)}); });
    // Returns true whenever it does not throw.
    return true;
}

std::vector<std::int64_t> getUpdDelTouchedRowids(SqliteConnection& db, const std::string& sql, const BridgeArray& values,
                                                 sqlite3_stmt* boundStatement) {
    const auto table = UtilsSQLStatement::writeTargetTable(sql);
    // A statement without a target table has no rowids to report.
    if (!table) return {};
    std::string select = "SELECT rowid FROM " + UtilsSQLStatement::quoteIdentifier(*table);
    if (const auto where = UtilsSQLStatement::whereClauseOf(sql)) {
        // keywordStart + 5 skips the five letters of WHERE, keeping the text after the keyword;
        // without a WHERE clause every rowid of the table is read.
        const std::string condition =
            UtilsSQLStatement::cleanStatement(std::string_view(sql).substr(where->keywordStart + 5));
        select += " WHERE " + UtilsSQLStatement::closeLineComment(condition);
    }
    select += ";";
    auto statement = prepareRead(db, select);
    // Binding the statement's own values lets the select find the rows the statement is about to
    // change.
    bindRepeatedParameters(statement.get(), boundStatement, values);
    std::vector<std::int64_t> rowids;
    int rc = SQLITE_DONE;
    // The rowid is column 0; the step that ends the loop goes to finishRead, which throws unless
    // it is SQLITE_DONE.
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW)
        rowids.push_back(sqlite3_column_int64(statement.get(), 0));
    finishRead(db, statement, rc);
    return rowids;
}

BridgeArray getUpdDelReturnedValues(SqliteConnection& db, const std::string& sql, const std::string& names,
                                    const std::vector<std::int64_t>& rowids) {
    const auto table = UtilsSQLStatement::writeTargetTable(sql);
    // No table, no rowids or no column list gives no rows without touching the database.
    if (!table || rowids.empty() || names.empty()) return {};
    auto statement = prepareRead(
        db, "SELECT " + names + " FROM " + UtilsSQLStatement::quoteIdentifier(*table) + " WHERE rowid = ?;");
    BridgeArray rows;
    int rc = SQLITE_DONE;
    rethrowAs<Error>(Case::getUpdDelReturnedValues, {CipherError::Case::fetchColumnInfo}, [&] {
        for (std::int64_t rowid : rowids) {
            // The one prepared select is reset and rebound for each rowid, so the rows come in the
            // order of rowids.
            sqlite3_reset(statement.get());
            sqlite3_bind_int64(statement.get(), 1, rowid);
            rc = UtilsSQLCipher::Rows::appendAllRows(statement.get(), rows);
            // The first step result other than SQLITE_DONE stops the loop, and finishRead turns it
            // into getUpdDelReturnedValues.
            if (rc != SQLITE_DONE) break;
        }
    });
    finishRead(db, statement, rc);
    return rows;
}

}  // namespace UtilsDelete

namespace UtilsSQLCipher {
namespace {

using Case = UtilsSQLCipherError::Case;

// Catalogue failures worded as the soft delete's.
bool isSynchronisedForDelete(SqliteConnection& db, const std::string& table) {
    // Returns whether the table is synchronised, with getTableColumnNamesTypes failures reworded
    // as deleteSQL.
    return rethrowAs<UtilsSQLCipherError>(Case::deleteSQL, {TableColumnsError::Case::getTableColumnNamesTypes},
                                          [&] { return isSynchronisedTable(db, table); });
}

// The referencing rows are treated inside a savepoint: a refusal or failure
// half-way leaves none of them changed.
void treatReferencesAtomically(SqliteConnection& db, const std::string& table, const std::string& clause,
                               const std::vector<std::string>& columns, const BridgeArray& values) {
    sqlite3* handle = db.mDb.get();
    // A savepoint works inside an open transaction and also outside one, where it opens its own.
    int rc = sqlite3_exec(handle, "SAVEPOINT soft_delete_references;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw UtilsSQLCipherError(Case::deleteSQL, engineFailureText("deleteSQL savepoint failed rc: ", rc, handle));
    try {
        UtilsDelete::findReferencesAndUpdate(db, table, clause, columns, values);
    } catch (...) {
        // Rolling back to the savepoint and releasing it undoes every change of the walk; their
        // result codes are ignored so that the original failure is what propagates.
        sqlite3_exec(handle, "ROLLBACK TO soft_delete_references; RELEASE soft_delete_references;", nullptr, nullptr,
                     nullptr);
        throw;
    }
    rc = sqlite3_exec(handle, "RELEASE soft_delete_references;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw UtilsSQLCipherError(Case::deleteSQL, engineFailureText("deleteSQL release failed rc: ", rc, handle));
}

}  // namespace

void refuseUnmarkedDelete(SqliteConnection& db, std::string_view statement, const std::vector<std::string>& deleted,
                          Case failure, const std::string& prefix) {
    // No deleted tables means nothing to check.
    if (deleted.empty()) return;
    const std::string keyword = UtilsSQLStatement::leadingKeyword(statement);
    // DELETE is rewritten into a soft delete elsewhere and DROP is let through, so neither is
    // refused here.
    if (keyword == "DELETE" || keyword == "DROP") return;
    // Its foreign keys' deletes: the run's check judges the rows they take.
    if (deletesOnlyByForeignKeys(statementHead(statement).keyword)) return;
    for (const std::string& table : deleted) {
        bool synchronised = false;
        try {
            // Tables are checked in order; the first synchronised one refuses the whole statement
            // before anything runs.
            synchronised = isSynchronisedTable(db, table);
        } catch (const TableColumnsError&) {
            // No such table (yet): the statement's own prepare or run says so.
        }
        if (!synchronised) continue;
        throw UtilsSQLCipherError(failure, prefix + "Nothing run: rows of " + table +
                                               ", a synchronised table, are deleted only by a statement that begins "
                                               "with DELETE, which marks them for the peer");
    }
}

std::string deleteSQL(SqliteConnection& db, const std::string& sql, const BridgeArray& values) {
    // The statement's own text: comments before it and the blanks, comments
    // and ";" after it are no part of its WHERE clause.
    const std::string statement = UtilsSQLStatement::ownText(sql);
    auto split = UtilsSQLStatement::splitUpdateDeleteReturning(statement, UtilsSQLStatement::cleanStatement(statement));
    // A "returning" inside a literal or a comment is no clause.
    if (split.found && !sqlite3_complete(split.statement.c_str())) split.found = false;
    const std::string body = split.found ? split.statement : std::string(statement);
    const auto table = UtilsSQLStatement::writeTargetTable(body);
    if (!table) throw UtilsSQLCipherError(Case::deleteSQL, "deleteSQL cannot find a WHERE clause");
    const std::string tableName = UtilsSQLStatement::unquoteIdentifier(*table);
    // A table that is not synchronised gets its statement back as sent, so its rows are really
    // deleted.
    if (!isSynchronisedForDelete(db, tableName)) return sql;

    const auto where = UtilsSQLStatement::whereClauseOf(body);
    if (!where) throw UtilsSQLCipherError(Case::deleteSQL, "deleteSQL cannot find a WHERE clause");
    const std::string tail = UtilsSQLStatement::cleanStatement(where->tail);
    // With a tail after the WHERE clause the clause is only trimmed; without one it is cleaned
    // like the tail.
    const std::string clause = where->tail.empty() ? UtilsSQLStatement::cleanStatement(where->clause)
                                                   : UtilsSQLStatement::trimmed(where->clause);
    const std::vector<std::string> columns = UtilsSQLStatement::whereClauseColumns(clause);
    // The clause must name at least one column, since treatReferences compares these columns with
    // each reference's key columns.
    if (columns.empty()) throw UtilsSQLCipherError(Case::deleteSQL, "Did not find column names in theWHERE Statement");

    // The referencing rows are changed here, before the UPDATE is even returned; a
    // findReferencesAndUpdate failure comes out as deleteSQL.
    rethrowAs<UtilsSQLCipherError>(Case::deleteSQL, {UtilsDeleteError::Case::findReferencesAndUpdate},
                                   [&] { treatReferencesAtomically(db, tableName, clause, columns, values); });
    std::string update = "UPDATE " + UtilsSQLStatement::quoteIdentifier(*table) + " SET sql_deleted = 1, " +
                         UtilsDelete::lastModifiedNow + " WHERE (" +
                         UtilsSQLStatement::closeLineComment(clause) + ") AND sql_deleted = 0";
    if (!tail.empty()) update += " " + UtilsSQLStatement::closeLineComment(tail);
    if (split.found)
        update += " " + UtilsSQLStatement::closeLineComment(UtilsSQLStatement::cleanStatement(split.returningPart));
    // Example: DELETE FROM t WHERE id = 1; on a synchronised t returns UPDATE t SET sql_deleted =
    // 1, then lastModifiedNow, then WHERE (id = 1) AND sql_deleted = 0; with t quoted.
    return update + ";";
}

}  // namespace UtilsSQLCipher
