/*
 * Answers benchmark requests against a plain SQLite file by appending each JSON-RPC 2.0 answer
 * straight into one string. Every answer opens with appendAnswerStart and is closed by the method
 * that writes it. Writes report their row counts through changesAnswer. Reads write a leading
 * ios_columns entry and then one object per row. importDescription creates and fills tables from a
 * JSON description, and exportFull writes the tables back in that same shape. The methods share
 * the handle db_ and the cached point_ statement.
 */
#include "bench/transport/DirectDatabase.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/values/BridgeJsonText.h"

namespace {

void appendAnswerStart(std::string& out, int id) {
    out += "{\"id\":";
    // Worked case: id 5 followed by changesAnswer for 3 rows with no lastId gives
    // {"id":5,"jsonrpc":"2.0","result":{"changes":{"changes":3}}}. The result is left open here
    // for the caller to close.
    appendJsonNumber(out, static_cast<std::int64_t>(id));
    out += ",\"jsonrpc\":\"2.0\",\"result\":";
}

void appendColumn(std::string& out, sqlite3_stmt* statement, int column) {
    // TEXT and BLOB both fall to default and are written as JSON strings. The text is fetched
    // before its byte count, so the count is that of the text just fetched, and the explicit
    // length carries any embedded NUL.
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: appendJsonNumber(out, static_cast<std::int64_t>(sqlite3_column_int64(statement, column))); break;
    case SQLITE_FLOAT: appendJsonNumber(out, sqlite3_column_double(statement, column)); break;
    case SQLITE_NULL: out += "null"; break;
    default:
        appendJsonString(out, {reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                               static_cast<std::size_t>(sqlite3_column_bytes(statement, column))});
    }
}

// The answer of a write: {"changes":{"changes":N}}, or with "lastId" and the
// (here empty) rows of its returnMode as executeSet answers.
std::string changesAnswer(int id, int changes, std::optional<std::int64_t> lastId) {
    std::string out;
    appendAnswerStart(out, id);
    out += "{\"changes\":{\"changes\":";
    appendJsonNumber(out, static_cast<std::int64_t>(changes));
    if (lastId) {
        out += ",\"lastId\":";
        appendJsonNumber(out, *lastId);
        out += ",\"values\":[]";
    }
    // Closes the changes object, the result object and the envelope.
    out += "}}}";
    return out;
}

// Runs a bound INSERT and makes it ready for the next row; the rows it wrote.
int stepAndReset(sqlite3* db, sqlite3_stmt* statement) {
    // Changes are counted only when the step ends with SQLITE_DONE, so a failed row adds 0. Reset
    // keeps the bindings, and the next row's binds overwrite them.
    const int changes = sqlite3_step(statement) == SQLITE_DONE ? sqlite3_changes(db) : 0;
    sqlite3_reset(statement);
    return changes;
}

}  // namespace

ItemRow itemRow(int row) {
    // Row 2 gives id 3, item-2, price 0.5 and a note. insertItems binds only name and price and
    // leaves the id to SQLite.
    return {row + 1, "item-" + std::to_string(row), row * 0.25,
            "a note of some length for row " + std::to_string(row) + ", as a real table would hold"};
}

DirectDatabase::DirectDatabase(const std::string& path) {
    sqlite3* raw = nullptr;
    // Opened with no explicit threading flag; a failed open throws.
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    db_.reset(raw);
}

void DirectDatabase::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // SQLite's message is copied before it is freed and then thrown; "?" is used when SQLite
        // gave none.
        std::string text = message ? message : "?";
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

DirectDatabase::Statement DirectDatabase::prepare(const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db_.get()));
    return Statement(raw);
}

std::string DirectDatabase::insertItems(int id, int count) {
    // All rows go in one transaction. SQLITE_STATIC is enough because item, and so its name, lives
    // until after its own row's step.
    exec("BEGIN TRANSACTION;");
    auto insert = prepare("INSERT INTO item (name, price) VALUES (?, ?);");
    int changes = 0;
    for (int row = 0; row < count; ++row) {
        const ItemRow item = itemRow(row);
        sqlite3_bind_text(insert.get(), 1, item.name.data(), static_cast<int>(item.name.size()), SQLITE_STATIC);
        sqlite3_bind_double(insert.get(), 2, item.price);
        changes += stepAndReset(db_.get(), insert.get());
    }
    exec("COMMIT TRANSACTION;");
    // lastId is the rowid of this connection's last successful insert.
    return changesAnswer(id, changes, sqlite3_last_insert_rowid(db_.get()));
}

void DirectDatabase::appendRowValues(std::string& out, sqlite3_stmt* statement, bool asObject) {
    const int columns = sqlite3_column_count(statement);
    // For SELECT id, name the object form gives {"id":1,"name":"item-0"} and the array form gives
    // [1,"item-0"].
    out += asObject ? '{' : '[';
    for (int column = 0; column < columns; ++column) {
        if (column > 0) out += ',';
        if (asObject) {
            appendJsonString(out, sqlite3_column_name(statement, column));
            out += ':';
        }
        appendColumn(out, statement, column);
    }
    out += asObject ? '}' : ']';
}

std::string DirectDatabase::queryAll(int id, const char* sql) {
    auto query = prepare(sql);
    std::string out;
    appendAnswerStart(out, id);
    out += "{\"values\":[";
    bool first = true;
    while (sqlite3_step(query.get()) == SQLITE_ROW) {
        // The column list is written only once a first row exists, so an empty result answers
        // {"values":[]}. After it, every row is preceded by a comma.
        if (first) {
            out += "{\"ios_columns\":[";
            for (int column = 0; column < sqlite3_column_count(query.get()); ++column) {
                if (column > 0) out += ',';
                appendJsonString(out, sqlite3_column_name(query.get(), column));
            }
            out += "]}";
            first = false;
        }
        out += ',';
        appendRowValues(out, query.get(), true);
    }
    out += "]}}";
    return out;
}

std::string DirectDatabase::queryPoint(int id, std::int64_t key) {
    // Prepared on the first call and kept in point_ for later ones; the reset after the step lets
    // the next key be bound.
    if (!point_) point_ = prepare("SELECT id, name, price FROM item WHERE id = ?;");
    sqlite3_bind_int64(point_.get(), 1, key);
    std::string out;
    appendAnswerStart(out, id);
    out += "{\"values\":[";
    if (sqlite3_step(point_.get()) == SQLITE_ROW) {
        // The names are fixed to match the SELECT; a key with no row gives an empty values array.
        out += "{\"ios_columns\":[\"id\",\"name\",\"price\"]},";
        appendRowValues(out, point_.get(), true);
    }
    sqlite3_reset(point_.get());
    out += "]}}";
    return out;
}

std::string DirectDatabase::importDescription(int id, std::string_view description) {
    // A malformed description throws here, before any transaction is opened.
    const auto json = nlohmann::json::parse(description);
    int changes = 0;
    exec("BEGIN TRANSACTION;");
    for (const auto& table : json.at("tables")) {
        const auto& name = table.at("name").get_ref<const std::string&>();
        std::string create = "CREATE TABLE IF NOT EXISTS \"" + name + "\" (";
        std::string insert = "INSERT INTO \"" + name + "\" VALUES (";
        bool first = true;
        for (const auto& column : table.at("schema")) {
            // The comma operator adds the separator to both strings.
            if (!first) create += ", ", insert += ", ";
            first = false;
            // Each column's value is its type text, placed after the name, which is the form
            // exportFull writes.
            create += column.at("column").get_ref<const std::string&>() + " " + column.at("value").get_ref<const std::string&>();
            insert += "?";
        }
        exec((create + ");").c_str());
        auto statement = prepare(insert + ");");
        for (const auto& row : table.at("values")) {
            int at = 1;
            for (const auto& value : row) {
                // Binds by JSON type: integers as int64, other numbers as double, strings as text
                // without a copy (the parsed document outlives the step), and anything else as
                // NULL.
                if (value.is_number_integer()) sqlite3_bind_int64(statement.get(), at, value.get<std::int64_t>());
                else if (value.is_number()) sqlite3_bind_double(statement.get(), at, value.get<double>());
                else if (value.is_string()) {
                    const auto& text = value.get_ref<const std::string&>();
                    sqlite3_bind_text(statement.get(), at, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
                } else sqlite3_bind_null(statement.get(), at);
                ++at;
            }
            changes += stepAndReset(db_.get(), statement.get());
        }
    }
    exec("COMMIT TRANSACTION;");
    // The answer carries only the summed row count.
    return changesAnswer(id, changes, std::nullopt);
}

std::string DirectDatabase::exportFull(int id, const std::string& database) {
    std::string out;
    appendAnswerStart(out, id);
    out += "{\"export\":{\"database\":";
    appendJsonString(out, database);
    out += ",\"encrypted\":false,\"mode\":\"full\",\"tables\":[";
    // Selects user tables in name order, leaving out SQLite's own tables and sync_table.
    auto tables = prepare("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                          "AND name NOT LIKE 'sync_table' ORDER BY name;");
    bool firstTable = true;
    while (sqlite3_step(tables.get()) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(tables.get(), 0));
        const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(tables.get(), 1));
        if (!firstTable) out += ',';
        firstTable = false;
        out += "{\"name\":";
        appendJsonString(out, name);
        // "col TYPE ..." pairs of the CREATE TABLE text (no nested commas in these tables).
        out += ",\"schema\":[";
        // The text between the first '(' and the last ')' is split on commas. For example, "id
        // INTEGER PRIMARY KEY, name TEXT" gives column id with value INTEGER PRIMARY KEY and
        // column name with value TEXT.
        const std::string body = sql.substr(sql.find('(') + 1, sql.rfind(')') - sql.find('(') - 1);
        std::size_t at = 0;
        bool firstColumn = true;
        while (at <= body.size()) {
            std::size_t comma = body.find(',', at);
            std::string definition = body.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            // Removes the space left after each comma.
            definition.erase(0, definition.find_first_not_of(' '));
            const std::size_t space = definition.find(' ');
            if (!firstColumn) out += ',';
            firstColumn = false;
            out += "{\"column\":";
            appendJsonString(out, definition.substr(0, space));
            out += ",\"value\":";
            appendJsonString(out, definition.substr(space + 1));
            out += '}';
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        out += "],\"values\":[";
        auto rows = prepare("SELECT * FROM \"" + name + "\";");
        bool firstRow = true;
        while (sqlite3_step(rows.get()) == SQLITE_ROW) {
            if (!firstRow) out += ',';
            firstRow = false;
            // Rows are written as arrays in SELECT * column order, the positional order in which
            // importDescription binds them.
            appendRowValues(out, rows.get(), false);
        }
        out += "]}";
    }
    out += "],\"version\":1}}}";
    return out;
}
