// Taking apart the catalogue's CREATE TABLE, INDEX, TRIGGER and VIEW texts
// into the rows of the JSON description.

#include "plugins/sqlite/engine/ErrorTranslation.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"
#include "plugins/sqlite/engine/statements/UtilsSQLStatement.h"
#include "plugins/sqlite/json/ExportToJson.h"
#include "plugins/sqlite/engine/statements/SqlTokens.h"

namespace ExportToJson {
namespace {

using namespace SqlTokens;
using Case = ExportToJsonError::Case;
using Kind = Token::Kind;

[[noreturn]] void fail(Case errorCase, const std::string& message) { throw ExportToJsonError(errorCase, message); }

// Shared by modEmbeddedParentheses and createSchema, so that both report unbalanced parentheses in
// the same words.
const std::string unbalancedMessage = "Not same number of opening and closing parentheses";

// A bare word or a quoted token counts as a name, so a keyword in a name's place is accepted too.
bool isName(const Token& token) { return token.kind == Kind::word || token.kind == Kind::quoted; }

// Index of the first token from `from` on that is the keyword at depth 0.
std::size_t findKeyword(std::string_view text, const std::vector<Token>& tokens, std::size_t from,
                        std::string_view keyword) {
    // Only depth 0 is searched, so a keyword inside parentheses, such as an ON in a nested
    // expression, is passed over; tokens.size() means none was found.
    for (std::size_t i = from; i < tokens.size(); ++i) {
        if (tokens[i].depth == 0 && isKeyword(text, tokens[i], keyword)) return i;
    }
    return tokens.size();
}

// The depth is not checked: the first open token in [from, to) is taken, and to means none was
// found.
std::size_t findOpen(const std::vector<Token>& tokens, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (tokens[i].kind == Kind::open) return i;
    }
    return to;
}

// Past "CREATE [TEMP|TEMPORARY] <kind> [IF NOT EXISTS]" and a possibly
// schema-qualified name: the index of the token after the name, or
// tokens.size() when the text is not such a statement.
std::size_t afterCreatedName(std::string_view text, const std::vector<Token>& tokens, std::string_view kind) {
    // For example, "CREATE TRIGGER IF NOT EXISTS main.t AFTER ..." skips CREATE, TRIGGER, IF NOT
    // EXISTS, then main, "." and t, and answers 8, the index of AFTER.
    std::size_t i = 0;
    if (i >= tokens.size() || !isKeyword(text, tokens[i], "CREATE")) return tokens.size();
    ++i;
    if (i < tokens.size() && (isKeyword(text, tokens[i], "TEMP") || isKeyword(text, tokens[i], "TEMPORARY"))) ++i;
    if (i >= tokens.size() || !isKeyword(text, tokens[i], kind)) return tokens.size();
    ++i;
    if (i + 2 < tokens.size() && isKeyword(text, tokens[i], "IF") && isKeyword(text, tokens[i + 1], "NOT") &&
        isKeyword(text, tokens[i + 2], "EXISTS"))
        i += 3;
    if (i >= tokens.size() || !isName(tokens[i])) return tokens.size();
    ++i;
    if (i + 1 < tokens.size() && textOf(text, tokens[i]) == "." && isName(tokens[i + 1])) i += 2;
    return i;
}

// The comma-separated items of the group from `open` to `close`, each as written.
std::vector<std::string> groupItems(std::string_view text, const std::vector<Token>& tokens, std::size_t open,
                                    std::size_t close) {
    // Only commas directly inside this group split it, at one level deeper than the open token;
    // "(x(1,2), y)" gives two items, "x(1,2)" and "y".
    std::vector<std::string> items;
    for (const TokenRange& range : splitAtCommas(tokens, open + 1, close, tokens[open].depth + 1))
        items.push_back(rangeText(text, tokens, range));
    return items;
}

// For example {"a", "b"} with "," gives "a,b"; an empty list gives "".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(separator) : "") + parts[i];
    return out;
}

// A generated constraint name made only of identifier characters, so that it
// can stand unquoted after CONSTRAINT: CPK_a_b for the columns a, b.
std::string generatedConstraintName(std::string_view prefix, const std::vector<std::string>& columns) {
    // Each column is unquoted first, and any byte that isWordByte rejects becomes '_'; PRIMARY KEY
    // (id, code) gives CPK_id_code.
    std::string name(prefix);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) name += '_';
        for (char c : UtilsSQLStatement::unquoteIdentifier(columns[i])) name += isWordByte(c) ? c : '_';
    }
    return name;
}

// One entry of the column list.
std::map<std::string, std::string> schemaRow(std::string_view text, const std::vector<Token>& tokens,
                                             TokenRange piece) {
    // A piece that is empty or does not start with a word or quoted name fails the whole schema.
    if (piece.empty() || !isName(tokens[piece.begin])) fail(Case::createSchema, "Query result not well formatted");
    const Token& head = tokens[piece.begin];
    const std::string headText(textOf(text, head));
    const std::string rest = rangeText(text, tokens, {piece.begin + 1, piece.end});
    // Finds the first "(" after the head and its matching ")", both inside the piece; either one
    // missing fails with the given kind in the message.
    const auto keyGroup = [&](const char* what) {
        const std::size_t open = findOpen(tokens, piece.begin + 1, piece.end);
        if (open == piece.end) fail(Case::createSchema, std::string("Create Schema ") + what + " no '('");
        const std::size_t close = matchingClose(tokens, open);
        if (close >= piece.end) fail(Case::createSchema, std::string("Create Schema ") + what + " no ')'");
        return std::pair{open, close};
    };
    if (isKeyword(text, head, "FOREIGN")) {
        const auto [open, close] = keyGroup("FOREIGN KEYS");
        // "foreignkey" holds the key columns joined with ","; "value" is the text after the key
        // group's ")", for example the REFERENCES clause.
        return {{"foreignkey", joined(groupItems(text, tokens, open, close), ",")},
                {"value", rangeText(text, tokens, {close + 1, piece.end})}};
    }
    if (isKeyword(text, head, "PRIMARY") || isKeyword(text, head, "UNIQUE")) {
        const auto [open, close] = keyGroup("PRIMARY/UNIQUE KEY");
        const char* prefix = isKeyword(text, head, "PRIMARY") ? "CPK_" : "CUN_";
        // "value" is the whole piece, keyword included, and the constraint name is generated from
        // the key columns.
        return {{"constraint", generatedConstraintName(prefix, groupItems(text, tokens, open, close))},
                {"value", rangeText(text, tokens, piece)}};
    }
    if (isKeyword(text, head, "CONSTRAINT")) {
        if (piece.begin + 1 >= piece.end || !isName(tokens[piece.begin + 1]))
            fail(Case::createSchema, "Create Schema CONSTRAINT without a name");
        // The name is kept as written, quotes included; "value" is everything after the name,
        // which must not be empty.
        const std::string name(textOf(text, tokens[piece.begin + 1]));
        const std::string body = rangeText(text, tokens, {piece.begin + 2, piece.end});
        if (body.empty()) fail(Case::createSchema, "Create Schema CONSTRAINT " + name + " has no body");
        return {{"constraint", name}, {"value", body}};
    }
    // A column, or a table constraint such as CHECK that the import writes
    // back as name and value.
    return {{"column", headText}, {"value", rest}};
}

// Checks the catalogue row of an index or trigger and returns its name and SQL.
struct CatalogueEntry {
    std::string name;
    std::string sql;
};

CatalogueEntry checkedEntry(const BridgeValue& row, const std::string& tableName, Case errorCase,
                            const std::string& kind) {
    const BridgeObject* object = row.getObject();
    // The query selects name, tbl_name and sql, so an object with any other number of members
    // fails.
    if (object == nullptr || object->size() != 3) fail(errorCase, "Error No " + kind + " key found ");
    const BridgeValue* tblName = findValue(*object, "tbl_name");
    if (tblName == nullptr || !tblName->isString()) fail(errorCase, "Error " + kind + " tbl_name not found");
    // The table name must match exactly, letter case included.
    if (*tblName->getString() != tableName) fail(errorCase, "Error " + kind + " table name doesn't match");
    const BridgeValue* sql = findValue(*object, "sql");
    if (sql == nullptr || !sql->isString()) fail(errorCase, "Error " + kind + " sql not found");
    const BridgeValue* name = findValue(*object, "name");
    if (name == nullptr || !name->isString()) fail(errorCase, "Error " + kind + " name not found");
    return {*name->getString(), *sql->getString()};
}

// Catalogue rows of one type for one table, the table name bound.
BridgeArray catalogueRows(SqliteConnection& db, const char* type, const std::string& tableName, Case errorCase,
                          const std::string& label) {
    // The table name is bound as a parameter; "sql NOTNULL" drops catalogue entries without SQL
    // text, such as the indexes the engine creates by itself. As in catalogue, the first element
    // of the answer is dropped.
    const std::string failedQuery = "Error query " + label + " failed : ";
    BridgeArray rows =
        rethrowAs<ExportToJsonError>(errorCase, {{UtilsSQLCipherError::Case::querySQL, failedQuery}}, [&] {
            return UtilsSQLCipher::querySQL(db,
                                            std::string("SELECT name,tbl_name,sql FROM sqlite_master WHERE type = '") +
                                                type + "' AND tbl_name = ? AND sql NOTNULL;",
                                            {tableName});
        });
    if (rows.size() < 2) return {};
    rows.erase(rows.begin());
    return rows;
}

std::map<std::string, std::string> indexRow(const CatalogueEntry& entry) {
    const std::string_view text = entry.sql;
    const Tokenized parsed = tokenize(text);
    const auto& tokens = parsed.tokens;
    // UNIQUE is only seen when the first three tokens are exactly CREATE UNIQUE INDEX.
    const bool unique = tokens.size() > 2 && isKeyword(text, tokens[0], "CREATE") &&
                        isKeyword(text, tokens[1], "UNIQUE") && isKeyword(text, tokens[2], "INDEX");
    // With no ON at depth 0, on is tokens.size(), findOpen then finds nothing, and the index fails
    // with "no '('".
    const std::size_t on = findKeyword(text, tokens, 0, "ON");
    const std::size_t open = findOpen(tokens, on, tokens.size());
    if (open == tokens.size()) fail(Case::createIndexes, "Create Indexes no '('");
    const std::size_t close = matchingClose(tokens, open);
    // An unterminated quote is reported as a missing ')'.
    if (close == tokens.size() || !parsed.quotesTerminated) fail(Case::createIndexes, "Create Indexes no ')'");
    // Any token after the column list fails the index; a WHERE there gets a message naming it a
    // partial index.
    if (close + 1 < tokens.size()) {
        const std::string tail = rangeText(text, tokens, {close + 1, tokens.size()});
        if (isKeyword(text, tokens[close + 1], "WHERE"))
            fail(Case::createIndexes, "Error index " + entry.name + " is a partial index (" + tail +
                                          "), which the description cannot hold");
        fail(Case::createIndexes, "Error index " + entry.name + " has a clause the description cannot hold: " + tail);
    }
    std::map<std::string, std::string> row{{"name", entry.name},
                                           {"value", rangeText(text, tokens, {open + 1, close})}};
    if (unique) row["mode"] = "UNIQUE";
    return row;
}

// For "CREATE TRIGGER tr AFTER INSERT ON t FOR EACH ROW WHEN new.a > 0 BEGIN ...; END;", timeevent
// is "AFTER INSERT", condition is "FOR EACH ROW WHEN new.a > 0" and logic runs from BEGIN to END,
// without the trailing ";".
std::map<std::string, std::string> triggerRow(const CatalogueEntry& entry, const std::string& tableName) {
    const std::string_view text = entry.sql;
    const Tokenized parsed = tokenize(text);
    const auto& tokens = parsed.tokens;
    const std::size_t afterName = afterCreatedName(text, tokens, "TRIGGER");
    if (afterName >= tokens.size() || !parsed.quotesTerminated)
        fail(Case::createTriggers, "Error sql split name does not return 2 values");
    const std::size_t on = findKeyword(text, tokens, afterName, "ON");
    // ON straight after the name would leave timeevent empty, and ON as the last token leaves no
    // table name; both fail.
    if (on == tokens.size() || on == afterName || on + 1 >= tokens.size())
        fail(Case::createTriggers, "sql split does not contains " + tableName);
    // The token after ON is the table name; a following "." and name, as in main.t, is skipped
    // too.
    std::size_t afterTable = on + 2;
    if (afterTable + 1 < tokens.size() && textOf(text, tokens[afterTable]) == "." && isName(tokens[afterTable + 1]))
        afterTable += 2;
    const std::size_t begin = findKeyword(text, tokens, afterTable, "BEGIN");
    if (begin == tokens.size()) fail(Case::createTriggers, "Error sql split BEGIN does not return 2 values");
    std::size_t last = tokens.size();
    while (last > begin + 1 && tokens[last - 1].kind == Kind::semicolon) --last;
    std::map<std::string, std::string> row{{"name", entry.name},
                                           {"timeevent", rangeText(text, tokens, {afterName, on})},
                                           {"logic", rangeText(text, tokens, {begin, last})}};
    // The "condition" key is only added when something stands between the table name and BEGIN.
    if (std::string condition = rangeText(text, tokens, {afterTable, begin}); !condition.empty())
        row["condition"] = std::move(condition);
    return row;
}

BridgeArray toBridgeRows(const UtilsJson::TextDictionaries& rows) {
    BridgeArray out;
    for (const auto& row : rows) {
        BridgeObject object;
        for (const auto& [key, value] : row) object.emplace(key, value);
        out.emplace_back(std::move(object));
    }
    return out;
}

}  // namespace

// Works on tokens, so commas inside quotes or comments are never replaced. For example "CHECK (b
// IN (1,2))" becomes "CHECK (b IN (1§2))". "§" is written as its two UTF-8 bytes.
std::string modEmbeddedParentheses(const std::string& text) {
    const Tokenized parsed = tokenize(text);
    if (!parsed.balanced) fail(Case::modEmbeddedParentheses, unbalancedMessage);
    std::string result;
    std::size_t copied = 0;
    for (const Token& token : parsed.tokens) {
        if (token.kind != Kind::comma || token.depth == 0) continue;
        // Copies the text between the previous replaced comma and this one unchanged.
        result.append(text, copied, token.begin - copied);
        result += "\u00A7";
        copied = token.end;
    }
    result.append(text, copied, std::string::npos);
    return result;
}

// For "CREATE TABLE t (id INTEGER, name TEXT, FOREIGN KEY (id) REFERENCES p(id))" the rows are
// column id, column name and foreignkey id, split only at commas directly inside the outer
// parentheses.
UtilsJson::TextDictionaries createSchema(const std::string& statement) {
    const std::string_view text = statement;
    const Tokenized parsed = tokenize(text);
    const auto& tokens = parsed.tokens;
    if (tokens.size() > 1 && isKeyword(text, tokens[0], "CREATE") && isKeyword(text, tokens[1], "VIRTUAL"))
        fail(Case::createSchema, "Error virtual tables cannot be held by the description");
    const std::size_t open = findOpen(tokens, 0, tokens.size());
    if (open == tokens.size()) fail(Case::createSchema, "No '(' in the query result");
    const std::size_t close = matchingClose(tokens, open);
    // When there is no matching ")" but some ")" exists, this falls through to the balance check,
    // which reports the parentheses as unbalanced.
    if (close == tokens.size()) {
        bool anyClose = false;
        for (const Token& token : tokens) anyClose = anyClose || token.kind == Kind::close;
        if (!anyClose) fail(Case::createSchema, "No ')' in the query result");
    }
    if (!parsed.balanced) fail(Case::createSchema, "Error modEmbeddedParentheses failed : " + unbalancedMessage);
    if (!parsed.quotesTerminated) fail(Case::createSchema, "Query result not well formatted");
    // Any text after the column list, such as WITHOUT ROWID, fails with that text in the message.
    if (close + 1 < tokens.size())
        fail(Case::createSchema, "Error table option " + rangeText(text, tokens, {close + 1, tokens.size()}) +
                                     " cannot be held by the description");
    UtilsJson::TextDictionaries rows;
    for (const TokenRange& piece : splitAtCommas(tokens, open + 1, close, tokens[open].depth + 1))
        rows.push_back(schemaRow(text, tokens, piece));
    return rows;
}

UtilsJson::TextDictionaries createIndexes(SqliteConnection& db, const std::string& tableName) {
    UtilsJson::TextDictionaries indexes;
    // One row per catalogue index; the first malformed index fails the table.
    for (const BridgeValue& row : catalogueRows(db, "index", tableName, Case::createIndexes, "indexes"))
        indexes.push_back(indexRow(checkedEntry(row, tableName, Case::createIndexes, "indexes")));
    return indexes;
}

UtilsJson::TextDictionaries createTriggers(SqliteConnection& db, const std::string& tableName) {
    UtilsJson::TextDictionaries triggers;
    for (const BridgeValue& row : catalogueRows(db, "trigger", tableName, Case::createTriggers, "triggers"))
        triggers.push_back(triggerRow(checkedEntry(row, tableName, Case::createTriggers, "triggers"), tableName));
    return triggers;
}

BridgeObject getSchemaIndexes(SqliteConnection& db, const std::string& statement, const BridgeObject& table) {
    // Each part is added only when it is non-empty and passes its UtilsJson check; a part that
    // fails the check is simply left out and its flag stays false.
    BridgeObject out = table;
    bool isSchema = false, isIndexes = false, isTriggers = false;
    using JsonCase = UtilsJsonError::Case;
    // Any ExportToJsonError case, and the three validation cases, are raised again as
    // getSchemaIndexes.
    const CasePrefix failures[] = {ErrorCase::anyOf<ExportToJsonError>(), JsonCase::validateSchema,
                                   JsonCase::validateIndexes, JsonCase::validateTriggers};
    rethrowAs<ExportToJsonError>(Case::getSchemaIndexes, failures, [&] {
        if (auto schema = createSchema(statement); !schema.empty() && UtilsJson::validateSchema(schema)) {
            out["schema"] = toBridgeRows(schema);
            isSchema = true;
        }
        // The table name is read from the table object, not from the statement, and only after the
        // schema has been built.
        const BridgeValue* name = findValue(table, "name");
        if (name == nullptr || !name->isString())
            fail(Case::getSchemaIndexes, "Error getSchemaIndexes: did notfind table name");
        if (auto indexes = createIndexes(db, *name->getString());
            !indexes.empty() && UtilsJson::validateIndexes(indexes)) {
            out["indexes"] = toBridgeRows(indexes);
            isIndexes = true;
        }
        if (auto triggers = createTriggers(db, *name->getString());
            !triggers.empty() && UtilsJson::validateTriggers(triggers)) {
            out["triggers"] = toBridgeRows(triggers);
            isTriggers = true;
        }
    });
    return {{"isSchema", isSchema}, {"isIndexes", isIndexes}, {"isTriggers", isTriggers}, {"table", std::move(out)}};
}

BridgeArray getViews(const BridgeArray& viewRows) {
    BridgeArray views;
    for (const BridgeValue& row : viewRows) {
        const BridgeValue* name = row.find("name");
        if (name == nullptr || !name->isString()) fail(Case::getViews, "Error did not find view name");
        const BridgeValue* sql = row.find("sql");
        if (sql == nullptr || !sql->isString()) fail(Case::getViews, "Error did not find sql statement");
        const std::string_view text = *sql->getString();
        const Tokenized parsed = tokenize(text);
        const auto& tokens = parsed.tokens;
        const std::size_t afterName = afterCreatedName(text, tokens, "VIEW");
        // A "(" straight after the view name is a column list, which fails the export.
        if (afterName < tokens.size() && tokens[afterName].kind == Kind::open)
            fail(Case::getViews, "Error view " + *name->getString() +
                                     " has a column list, which the description cannot hold");
        // AS must follow the name directly, with at least one token after it.
        if (afterName + 1 >= tokens.size() || !isKeyword(text, tokens[afterName], "AS") || !parsed.quotesTerminated)
            fail(Case::getViews, "Error did not find the select statement of view " + *name->getString());
        std::size_t last = tokens.size();
        while (last > afterName + 2 && tokens[last - 1].kind == Kind::semicolon) --last;
        views.emplace_back(BridgeObject{{"name", *name->getString()},
                                     {"value", rangeText(text, tokens, {afterName + 1, last})}});
    }
    return views;
}

}  // namespace ExportToJson
