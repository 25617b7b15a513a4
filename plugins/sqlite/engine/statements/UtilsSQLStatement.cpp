/*
 * Text-level helpers for SQL statements: they find statement boundaries, leading keywords and
 * write targets, split off RETURNING clauses, pick column names out of WHERE clauses, parse
 * FOREIGN KEY clauses, and quote or unquote identifiers. Most of the work is done by RE2 patterns,
 * compiled once into function-local statics, or by byte scans; only firstStatementEnd asks the
 * engine, through sqlite3_complete. statementStart and firstStatementEnd underlie ownText and
 * leadingKeyword. splitReturningClause passes the statement by type to the INSERT or the
 * UPDATE/DELETE splitter, and statementAndReturnedColumns builds on it. whereClauseColumns runs
 * the ColumnScan state over the words that clauseWords cuts.
 */
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"

#include <re2/re2.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>

#include "platform/foundation/AsciiText.h"

namespace UtilsSQLStatement {
namespace {

using Error = UtilsSQLStatementError;

using Ascii::isSpace;
using Ascii::lowerCased;
using Ascii::upperCased;

// substr clamps to the text's length, so a prefix longer than the text simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Letters, digits and underscore: the bytes that would continue a word right after a keyword.
bool isWordByte(char c) { return Ascii::isLetterOrDigit(c) || c == '_'; }

std::string_view view(const re2::StringPiece& piece) { return {piece.data(), piece.size()}; }
re2::StringPiece piece(std::string_view text) { return {text.data(), text.size()}; }

// Every occurrence of `separator` cuts; empty pieces are kept.
std::vector<std::string> splitOn(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    // Each search resumes after the whole separator, so occurrences do not overlap. For example,
    // "a, b, " cut on ", " gives "a", "b" and "".
    for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, from)) {
        pieces.emplace_back(text.substr(from, at - from));
        from = at + separator.size();
    }
    pieces.emplace_back(text.substr(from));
    return pieces;
}

const RE2& tableNamePattern(bool caseInsensitive) {
    // The captured name is the run of non-blank bytes after the keyword, so "INSERT INTO t(a)"
    // gives "t(a)".
    static const RE2 exact(R"((?:INSERT\s+INTO|UPDATE|DELETE\s+FROM)\s+([^\s]+))");
    // The (?i) flag is the only difference between the two patterns.
    static const RE2 anyCase(R"((?i)(?:INSERT\s+INTO|UPDATE|DELETE\s+FROM)\s+([^\s]+))");
    return caseInsensitive ? anyCase : exact;
}

const RE2& whereClausePattern() {
    // The lazy .+? under (?s) lets the clause span lines and stop at the first ORDER BY or LIMIT
    // word, or at the end of the text. Group 1 is the clause without the WHERE word.
    static const RE2 pattern(R"((?is)\bWHERE\b(.+?)(?:\bORDER\s+BY\b|\bLIMIT\b|$))");
    return pattern;
}

const RE2& foreignKeyPattern() {
    // Group 1 holds the referencing columns, 2 the referenced table (word characters only), 3 the
    // referenced columns, and 5 the ON DELETE action; group 4 is the whole optional ON DELETE
    // part. Blanks are required after the referenced column list.
    static const RE2 pattern(R"(\bFOREIGN\s+KEY\s*\(([^)]+)\)\s+)"
                             R"(REFERENCES\s+(\w+)\s*\(([^)]+)\)\s+)"
                             R"((ON\s+DELETE\s+(RESTRICT|CASCADE|SET\s+NULL|SET\s+DEFAULT|NO\s+ACTION))?)");
    return pattern;
}

const RE2& conditionPattern() {
    // Group 1 is the column word and group 2 the operator; (.+) takes the rest of the condition as
    // the value. IN, BETWEEN and LIKE match only in upper case.
    static const RE2 pattern(R"((\w+)\s*(=|IN|BETWEEN|LIKE)\s*(.+))");
    return pattern;
}

const RE2& identifierPattern() {
    // A word that starts with a letter. It is used only to test that a clause word contains an
    // identifier somewhere.
    static const RE2 pattern(R"(\b[a-zA-Z]\w*\b)");
    return pattern;
}

const RE2& operatorPattern() {
    // Only where the first operator begins matters, because the name is cut there. So the order of
    // the alternatives does not change the result.
    static const RE2 pattern(R"((=|<=|<|>|>=|<>))");
    return pattern;
}

// Words that never count as column names, even where the scan expects one.
constexpr std::array<std::string_view, 7> kClauseKeywords = {"AND", "OR", "IN", "VALUES", "LIKE", "BETWEEN", "NOT"};
constexpr std::array<std::string_view, 6> kClauseOperators = {"=", "<", "<=", ">=", ">", "<>"};

template <std::size_t N>
bool isOneOf(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// Cuts at every blank and every comma; tabs and line ends stay inside words.
std::vector<std::string> clauseWords(std::string_view clause) {
    // Commas cut like blanks, so "(2, 3)" gives "(2", "" and "3)"; consecutive separators yield
    // empty words.
    std::vector<std::string> words;
    std::string current;
    for (char c : clause) {
        if (c == ' ' || c == ',') {
            words.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    words.push_back(std::move(current));
    return words;
}

// The flags of the column extractor, carried from word to word.
struct ColumnScan {
    // inList is set after IN until a word ends with ")", or, inside a VALUES list, with "))".
    // between lasts from BETWEEN until the value after its AND. operatorPending and likePending
    // last until the next value word.
    bool inList = false, valuesList = false, between = false, betweenAnd = false;
    bool operatorPending = false, likePending = false;

    // True when the word was consumed by the list, range or operator state.
    bool consumesStructure(const std::string& word, const std::string& up) {
        // The assignment's value, true, is what is returned, so each state-setting keyword is
        // itself consumed.
        if (up == "IN") return inList = true;
        // Only the first seven bytes are compared, case-insensitively, so "(VALUES" and
        // "(values(1" both open a values list.
        if (inList && upperCased(word.substr(0, 7)) == "(VALUES") return valuesList = true;
        if (valuesList) {
            // Inside a values list every word is consumed, and only a word ending with "))" closes
            // it. That word clears valuesList alone and leaves inList set.
            if (endsWith(word, "))")) {
                valuesList = false;
                return true;
            }
        } else if (inList) {
            // Words opening or closing the list are consumed. Words between them fall through to
            // consumeValue, because expectsName is false while inList is set.
            if (startsWith(word, "(")) return true;
            if (endsWith(word, ")")) {
                inList = valuesList = false;
                return true;
            }
        }
        if (up == "BETWEEN") return between = true;
        // Only an AND after BETWEEN belongs to the range; any other AND is a clause keyword that
        // expectsName rejects.
        if (between && up == "AND") return betweenAnd = true;
        if (isOneOf(kClauseOperators, word)) return operatorPending = true;
        if (up == "LIKE") return likePending = true;
        return false;
    }

    bool expectsName(const std::string& up) const {
        return !inList && !between && !operatorPending && !likePending && !isOneOf(kClauseKeywords, up);
    }

    void consumeValue() {
        // This clears the state that a value word answers. For "age BETWEEN 1 AND 5", the word "1"
        // falls to the last branch, AND sets betweenAnd, and "5" ends the range.
        if (between && betweenAnd) {
            between = betweenAnd = false;
        } else if (operatorPending) {
            operatorPending = false;
        } else {
            likePending = false;
        }
    }
};

}  // namespace

std::string trimmed(std::string_view text) { return std::string(Ascii::trimmed(text)); }

std::optional<std::string> tableNameOf(std::string_view statement, bool caseInsensitive) {
    re2::StringPiece name;
    // The search is unanchored: the first INSERT INTO, UPDATE or DELETE FROM anywhere in the text
    // supplies the name.
    if (!RE2::PartialMatch(piece(statement), tableNamePattern(caseInsensitive), &name)) return std::nullopt;
    return std::string(view(name));
}

std::optional<WhereClauseMatch> whereClauseOf(std::string_view statement) {
    const RE2& pattern = whereClausePattern();
    re2::StringPiece groups[2];
    if (!pattern.Match(piece(statement), 0, statement.size(), RE2::UNANCHORED, groups, 2)) return std::nullopt;
    // For "DELETE FROM t WHERE a=1 LIMIT 2", the three fields are " a=1 " (the clause), "LIMIT 2"
    // (the rest after it) and 14 (the offset of WHERE).
    const auto clauseEnd = static_cast<std::size_t>(groups[1].data() + groups[1].size() - statement.data());
    return WhereClauseMatch{std::string(view(groups[1])), std::string(statement.substr(clauseEnd)),
                            static_cast<std::size_t>(groups[0].data() - statement.data())};
}

std::vector<std::string> whereClauseColumns(std::string_view whereClause) {
    std::vector<std::string> names;
    ColumnScan scan;
    for (const std::string& word : clauseWords(whereClause)) {
        const std::string up = upperCased(word);
        if (scan.consumesStructure(word, up)) continue;
        // A word counts as a name only when no list, range or operator is pending and it contains
        // an identifier. For "a = 1 AND b IN (2, 3)", the names are a and b.
        if (scan.expectsName(up) && RE2::PartialMatch(word, identifierPattern())) {
            std::string name = removeOuterParentheses(word);
            re2::StringPiece found;
            // A word with no blanks, such as "(a=1", loses its parenthesis and keeps only what
            // comes before its first operator: "a".
            if (RE2::PartialMatch(name, operatorPattern(), &found)) {
                name.resize(static_cast<std::size_t>(found.data() - name.data()));
            }
            names.push_back(std::move(name));
            continue;
        }
        scan.consumeValue();
    }
    return names;
}

ForeignKeyInfo extractForeignKeyInfo(std::string_view clause) {
    const RE2& pattern = foreignKeyPattern();
    // A pattern that failed to compile is reported as its own failure, before any match is tried.
    if (!pattern.ok()) throw Error(Error::Case::extractForeignKeyInfo, "extractForeignKeyInfo: creating regular expression pattern");
    re2::StringPiece groups[6];
    if (!pattern.Match(piece(clause), 0, clause.size(), RE2::UNANCHORED, groups, 6)) {
        throw Error(Error::Case::extractForeignKeyInfo, "extractForeignKeyInfo: No FOREIGN KEY found");
    }
    if (groups[2].data() == nullptr || groups[3].data() == nullptr) {
        throw Error(Error::Case::extractForeignKeyInfo, "extractForeignKeyInfo: No match found");
    }
    ForeignKeyInfo info;
    // The column lists are cut only at ", " exactly: "a,b" stays one key, and "a , b" gives "a "
    // with its blank.
    info.forKeys = splitOn(view(groups[1]), ", ");
    info.tableName = std::string(view(groups[2]));
    info.refKeys = splitOn(view(groups[3]), ", ");
    // Without an ON DELETE part the action reads "NO_ACTION", with an underscore, unlike the
    // matched "NO ACTION".
    info.action = groups[5].data() != nullptr ? std::string(view(groups[5])) : std::string("NO_ACTION");
    return info;
}

std::vector<std::string> splitOnAnd(std::string_view whereClause) {
    // The search for AND is case-sensitive, and a clause without it comes back whole. Otherwise
    // the pieces between occurrences keep their blanks and empty ones are dropped: "a = 1 AND b =
    // 2" gives "a = 1 " and " b = 2".
    if (whereClause.find("AND") == std::string_view::npos) return {std::string(whereClause)};
    std::vector<std::string> pieces = splitOn(whereClause, "AND");
    std::erase_if(pieces, [](const std::string& p) { return p.empty(); });
    return pieces;
}

std::string addPrefixToWhereClause(std::string_view condition, const std::vector<std::string>& replacements,
                                   const std::vector<std::string>& lookups, std::string_view prefix) {
    const RE2& pattern = conditionPattern();
    re2::StringPiece first;
    // A condition that does not fit the pattern is returned unchanged, without the prefix.
    if (!pattern.Match(piece(condition), 0, condition.size(), RE2::UNANCHORED, &first, 1)) return std::string(condition);
    // The second match runs on the text from where the first match began.
    const std::string_view matched = condition.substr(static_cast<std::size_t>(first.data() - condition.data()));

    re2::StringPiece groups[4];
    if (!pattern.Match(piece(matched), 0, matched.size(), RE2::UNANCHORED, groups, 4)) {
        throw Error(Error::Case::addPrefixToWhereClause, "addPrefixToWhereClause: match result not found");
    }
    if (groups[1].data() == nullptr) throw Error(Error::Case::addPrefixToWhereClause, "addPrefixToWhereClause: columnRange failed");
    if (groups[2].data() == nullptr) throw Error(Error::Case::addPrefixToWhereClause, "addPrefixToWhereClause:  operatorRange failed ");
    if (groups[3].data() == nullptr) throw Error(Error::Case::addPrefixToWhereClause, "addPrefixToWhereClause:  valueRange failed ");

    std::string column = trimmed(view(groups[1]));
    const std::string op = trimmed(view(groups[2]));
    const std::string value = trimmed(view(groups[3]));
    // A column found in lookups is swapped for the replacement at the same index. With lookups
    // {"id"}, replacements {"rid"} and prefix "t.", "id = 3" becomes "t.rid = 3".
    const auto lookup = std::find(lookups.begin(), lookups.end(), column);
    if (lookup != lookups.end()) {
        const auto index = static_cast<std::size_t>(lookup - lookups.begin());
        if (replacements.size() < index + 1) throw Error(Error::Case::addPrefixToWhereClause, "addPrefixToWhereClause: index mistmatch ");
        column = replacements[index];
    }
    // The condition is rebuilt with single blanks around the operator, whatever spacing it had.
    return std::string(prefix) + column + " " + op + " " + value;
}

std::string getStatementType(std::string_view statement) {
    const std::string text = trimmed(statement);
    // The result is everything up to the first space of the trimmed text, upper-cased: "insert
    // into t" gives "INSERT".
    return upperCased(std::string_view(text).substr(0, text.find(' ')));
}

std::size_t statementStart(std::string_view statement) {
    std::size_t i = 0;
    while (i < statement.size()) {
        if (isSpace(statement[i])) {
            ++i;
        } else if (statement.substr(i, 2) == "--") {
            const auto end = statement.find('\n', i);
            i = end == std::string_view::npos ? statement.size() : end + 1;
        } else if (statement.substr(i, 2) == "/*") {
            const auto end = statement.find("*/", i + 2);
            i = end == std::string_view::npos ? statement.size() : end + 2;
        } else {
            break;
        }
    }
    return i;
}

std::size_t firstStatementEnd(std::string_view sql) {
    // Each ";" is tried in turn, and the first one at which the text so far is complete for
    // sqlite3_complete ends the statement. A ";" inside quotes or a trigger body is passed over.
    // With no such ";", the whole text is the statement.
    for (std::size_t at = sql.find(';'); at != std::string_view::npos; at = sql.find(';', at + 1)) {
        if (sqlite3_complete(std::string(sql.substr(0, at + 1)).c_str())) return at + 1;
    }
    return sql.size();
}

std::string ownText(std::string_view statement) {
    // Leading blanks and comments are skipped before the end is sought. cleanStatement then trims
    // the text and drops one final ";".
    const std::string_view text = statement.substr(statementStart(statement));
    return cleanStatement(text.substr(0, firstStatementEnd(text)));
}

std::string leadingKeyword(std::string_view statement) {
    const std::size_t start = statementStart(statement);
    std::size_t end = start;
    while (end < statement.size() && Ascii::isLetter(statement[end])) ++end;
    return upperCased(statement.substr(start, end - start));
}

std::string cleanStatement(std::string_view statement) {
    std::string text = trimmed(statement);
    // Only one ";" is removed: "a;;" becomes "a;".
    if (endsWith(text, ";")) {
        text.pop_back();
        text = trimmed(text);
    }
    return text;
}

ReturningSplit splitInsertReturning(std::string_view statement, std::string_view cleaned) {
    const ReturningSplit none{false, std::string(statement), {}};
    // "values" is sought case-insensitively in the cleaned text, and the last ")" must come after
    // its first occurrence, or nothing is split.
    const auto values = lowerCased(cleaned).find("values");
    if (values == std::string::npos) return none;
    const auto close = cleaned.rfind(')');
    if (close == std::string_view::npos || close < values) return none;
    // A statement ending with its ")" has no RETURNING clause. It comes back cleaned, with ";"
    // added back, and found false.
    if (close + 1 == cleaned.size()) return {false, std::string(cleaned) + ";", {}};

    std::string tail = trimmed(cleaned.substr(close + 1));
    if (!tail.empty() && !endsWith(tail, ";")) tail += ";";
    // Only a tail that is the clause itself: one that begins with anything
    // else (ON CONFLICT ..., an expression's rest) would lose that part.
    constexpr std::string_view keyword = "returning";
    const bool clauseAlone = startsWith(lowerCased(tail), keyword) &&
                             (tail.size() == keyword.size() || !isWordByte(tail[keyword.size()]));
    if (!clauseAlone) return none;
    // For example, "INSERT INTO t VALUES (1) RETURNING id" splits into "INSERT INTO t VALUES (1);"
    // and "RETURNING id;".
    return {true, trimmed(cleaned.substr(0, close + 1)) + ";", std::move(tail)};
}

// The statement part keeps every byte before the RETURNING word (so text
// values keep their tabs and line ends); only the separators are looked at.
ReturningSplit splitUpdateDeleteReturning(std::string_view statement, std::string_view cleaned) {
    std::size_t wordStart = 0;
    for (std::size_t i = 0; i <= cleaned.size(); ++i) {
        // The loop runs one past the end so that the last word is checked too. Words are runs
        // between blank bytes, so RETURNING counts only as a word of its own.
        if (i < cleaned.size() && !isSpace(cleaned[i])) continue;
        if (lowerCased(cleaned.substr(wordStart, i - wordStart)) == "returning") {
            // The statement part is everything before the word, with trailing blanks removed and
            // ";" added.
            std::string statementPart(cleaned.substr(0, wordStart));
            while (!statementPart.empty() && isSpace(statementPart.back())) statementPart.pop_back();
            std::string returningPart(cleaned.substr(wordStart));
            if (!endsWith(returningPart, ";")) returningPart += ";";
            return {true, statementPart + ";", std::move(returningPart)};
        }
        wordStart = i + 1;
    }
    return {false, std::string(statement), {}};
}

std::vector<std::string> wordsAfter(const std::vector<std::string>& words, std::string_view word) {
    const auto found = std::find(words.begin(), words.end(), word);
    // Only the first exact occurrence counts; the words after it are copied.
    if (found == words.end()) return {};
    return {found + 1, words.end()};
}

ReturningSplit splitReturningClause(std::string_view statement) {
    const std::string type = getStatementType(statement);
    if (type == "INSERT") return splitInsertReturning(statement, cleanStatement(statement));
    if (type == "UPDATE" || type == "DELETE") return splitUpdateDeleteReturning(statement, cleanStatement(statement));
    return {false, std::string(statement), {}};
}

StatementAndNames statementAndReturnedColumns(std::string_view statement, std::string_view returnMode) {
    ReturningSplit split = splitReturningClause(statement);
    StatementAndNames result{std::move(split.statement), {}, split.found};
    // Column names are taken only for the "wA" modes. Other modes get the statement with the
    // clause removed, and no names.
    if (split.found && startsWith(returnMode, "wA")) {
        const auto at = lowerCased(split.returningPart).find("returning");
        if (at != std::string::npos) {
            // The offset 9 is the length of "returning". For example, "RETURNING id, name;" gives
            // "id, name".
            result.names = cutAtCommentOrSemicolon(trimmed(std::string_view(split.returningPart).substr(at + 9)));
        }
    }
    return result;
}

std::string cutAtCommentOrSemicolon(std::string_view text) {
    const std::size_t cut = std::min({text.find(';'), text.find("--"), text.find("/*")});
    return trimmed(text.substr(0, cut));
}

std::string removeOuterParentheses(std::string_view text) {
    // Only one parenthesis is removed: a leading "(" or, failing that, a trailing ")". So "(a)"
    // becomes "a)".
    if (startsWith(text, "(")) return std::string(text.substr(1));
    if (endsWith(text, ")")) return std::string(text.substr(0, text.size() - 1));
    return std::string(text);
}

std::vector<std::size_t> indicesOf(std::string_view text, std::string_view searched, std::size_t start) {
    std::vector<std::size_t> offsets;
    // An empty search text, or a start at or past the end, gives no offsets.
    if (searched.empty() || start >= text.size()) return offsets;
    // QuoteMeta makes the searched text literal, and (?i) ignores case. Matches do not overlap,
    // since each search resumes after the previous match. The pattern is compiled on every call.
    const RE2 pattern("(?i)" + RE2::QuoteMeta(piece(searched)));
    re2::StringPiece match;
    std::size_t from = start;
    while (from < text.size() && pattern.Match(piece(text), from, text.size(), RE2::UNANCHORED, &match, 1)) {
        if (match.empty()) break;
        const auto at = static_cast<std::size_t>(match.data() - text.data());
        offsets.push_back(at);
        from = at + match.size();
    }
    return offsets;
}

std::vector<std::uint8_t> dataToBytes(std::span<const std::uint8_t> buffer) { return {buffer.begin(), buffer.end()}; }

std::optional<std::string> writeTargetTable(std::string_view statement) {
    // The pattern covers INSERT OR <word> INTO, REPLACE INTO, UPDATE OR <word> and DELETE FROM.
    // The name is a run of quoted parts ("..." with doubled quotes, `...`, [...]) and bare bytes
    // other than blanks, "(", ";" and quote openers. So main."t x"(a) gives main."t x".
    static const RE2 pattern(
        R"((?i)\b(?:INSERT(?:\s+OR\s+\w+)?\s+INTO|REPLACE\s+INTO|UPDATE(?:\s+OR\s+\w+)?|DELETE\s+FROM)\s+)"
        R"(((?:"(?:[^"]|"")*"|`(?:[^`]|``)*`|\[[^\]]*\]|[^\s(;"`\[])+))");
    re2::StringPiece name;
    if (!RE2::PartialMatch(piece(statement), pattern, &name)) return std::nullopt;
    return std::string(view(name));
}

namespace {

// A wrapped name's inner text with doubled quote characters made single.
std::optional<std::string> unwrapped(std::string_view written) {
    if (written.size() < 2) return std::nullopt;
    const char open = written.front(), close = written.back();
    // Brackets give their content as it stands; no escape is undone inside them.
    if (open == '[' && close == ']') return std::string(written.substr(1, written.size() - 2));
    if (!((open == '"' && close == '"') || (open == '`' && close == '`'))) return std::nullopt;
    std::string raw;
    const std::string_view inner = written.substr(1, written.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        raw += inner[i];
        // A doubled quote character inside becomes a single one: "a""b" unwraps to a"b.
        if (inner[i] == open && i + 1 < inner.size() && inner[i + 1] == open) ++i;
    }
    return raw;
}

}  // namespace

std::string unquoteIdentifier(std::string_view written) {
    // A wholly wrapped name is unwrapped. Otherwise the part after the last "." is taken, and
    // unwrapped when it is wrapped: both main."t" and main.t give t.
    if (auto raw = unwrapped(written)) return *raw;
    const auto dot = written.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string_view last = written.substr(dot + 1);
        if (auto raw = unwrapped(last)) return *raw;
        return std::string(last);
    }
    return std::string(written);
}

std::string quoteName(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        // Each double quote inside is doubled, so a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string quoteIdentifier(std::string_view written) {
    if (auto raw = unwrapped(written)) return quoteName(*raw);
    const auto dot = written.find('.');
    // An unwrapped name with a "." and no quote characters is split at its first "." and each part
    // is quoted: main.t gives "main"."t". Anything else is quoted whole.
    if (dot != std::string_view::npos && written.find_first_of("\"`[") == std::string_view::npos) {
        return quoteName(written.substr(0, dot)) + "." + quoteName(written.substr(dot + 1));
    }
    return quoteName(written);
}

std::string closeLineComment(std::string text) {
    // A line end is added after any text that holds "--", so a trailing line comment cannot
    // swallow text appended later.
    if (text.find("--") != std::string::npos) text += '\n';
    return text;
}

}  // namespace UtilsSQLStatement
