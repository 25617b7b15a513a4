#pragma once
// Text analysis of the SQL the web application sends: table names and WHERE
// clauses of writes, the columns such a clause tests, FOREIGN KEY clauses, and
// the separation of a RETURNING clause. Pure functions: no database, no state.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/sqlite/engine/EngineError.h"

enum class UtilsSQLStatementErrorCase { extractForeignKeyInfo, addPrefixToWhereClause };
struct UtilsSQLStatementErrorTraits {
    using Case = UtilsSQLStatementErrorCase;
    static constexpr std::string_view typeName = "UtilsSQLStatementError";
    static constexpr std::string_view caseNames[] = {"extractForeignKeyInfo", "addPrefixToWhereClause"};
};
using UtilsSQLStatementError = EngineError<UtilsSQLStatementErrorTraits>;

namespace UtilsSQLStatement {

// The parts of one FOREIGN KEY clause.
struct ForeignKeyInfo {
    std::vector<std::string> forKeys;  // key columns of the referencing table
    std::string tableName;             // referenced table
    std::vector<std::string> refKeys;  // referenced columns
    std::string action;                // ON DELETE action as written, or "NO_ACTION"
};

// A statement separated from its RETURNING clause.
struct ReturningSplit {
    bool found = false;
    std::string statement;
    std::string returningPart;  // empty when none
};

// What the statement layer runs, and the returned column names it reads back.
struct StatementAndNames {
    std::string stmt;
    std::string names;
    bool found = false;  // a RETURNING clause was cut off
};

// Group 1 of the table-name pattern: the word after INSERT INTO, UPDATE or
// DELETE FROM. With caseInsensitive false the keywords match upper case only.
std::optional<std::string> tableNameOf(std::string_view statement, bool caseInsensitive = false);

// Where the WHERE-clause pattern finds a clause: the text after the first
// WHERE up to ORDER BY, LIMIT or the end (untrimmed), and what follows it.
struct WhereClauseMatch {
    std::string clause;
    std::string tail;          // from ORDER BY or LIMIT on; empty at the end of the text
    std::size_t keywordStart;  // byte offset of WHERE in the statement
};
std::optional<WhereClauseMatch> whereClauseOf(std::string_view statement);

std::vector<std::string> whereClauseColumns(std::string_view whereClause);
ForeignKeyInfo extractForeignKeyInfo(std::string_view clause);
std::vector<std::string> splitOnAnd(std::string_view whereClause);
std::string addPrefixToWhereClause(std::string_view condition, const std::vector<std::string>& replacements,
                                   const std::vector<std::string>& lookups, std::string_view prefix);
StatementAndNames statementAndReturnedColumns(std::string_view statement, std::string_view returnMode);

ReturningSplit splitReturningClause(std::string_view statement);
std::string getStatementType(std::string_view statement);
std::string cleanStatement(std::string_view statement);
// The first keyword of a statement, upper-cased, after white space and
// comments of any kind (line ends included): what the statement layer uses
// to tell a DELETE, INSERT or UPDATE however it is laid out.
std::string leadingKeyword(std::string_view statement);
// Byte offset of the statement's first keyword: after leading white space and comments.
std::size_t statementStart(std::string_view statement);
// Where the text's first statement ends: just after the first ";" that
// completes a statement by SQLite's tokenizer (quotes, comments and trigger
// bodies keep theirs), else the text's end.
std::size_t firstStatementEnd(std::string_view sql);
// A statement's own text: from its first keyword to the end of its first
// statement, trimmed, without the ";" that ends it. What follows (blanks,
// comments, more ";") is no part of it.
std::string ownText(std::string_view statement);
ReturningSplit splitInsertReturning(std::string_view statement, std::string_view cleaned);
ReturningSplit splitUpdateDeleteReturning(std::string_view statement, std::string_view cleaned);
std::vector<std::string> wordsAfter(const std::vector<std::string>& words, std::string_view word);
std::string cutAtCommentOrSemicolon(std::string_view text);
std::string removeOuterParentheses(std::string_view text);

// Byte offsets (UTF-8 code units, the unit every std::string operation uses)
// of each case-insensitive occurrence of `searched` in `text`, left to right,
// each search resuming after the previous match.
std::vector<std::size_t> indicesOf(std::string_view text, std::string_view searched, std::size_t start = 0);

std::vector<std::uint8_t> dataToBytes(std::span<const std::uint8_t> buffer);

// White space and line ends trimmed from both ends.
std::string trimmed(std::string_view text);

// The table a write statement targets, as written (quotes kept), cut at "("
// and ";": after INSERT [OR x] INTO, REPLACE INTO, UPDATE [OR x] or
// DELETE FROM, in any letter case; nothing when there is none.
std::optional<std::string> writeTargetTable(std::string_view statement);

// A name as the engine's catalogue holds it: quotes ("x", `x`, [x]) removed
// with doubled inner quotes made single; of an unquoted schema-qualified name
// the part after the dot.
std::string unquoteIdentifier(std::string_view written);

// A catalogue name for generated SQL: in double quotes, inner ones doubled.
std::string quoteName(std::string_view name);

// A name as written in statement text, for generated SQL: quoted names are
// taken unquoted first, and an unquoted schema-qualified name keeps its parts.
std::string quoteIdentifier(std::string_view written);

// The text with a line end added when it holds "--", so that a closing
// parenthesis or keyword spliced after it stays outside the comment.
std::string closeLineComment(std::string text);

}  // namespace UtilsSQLStatement
