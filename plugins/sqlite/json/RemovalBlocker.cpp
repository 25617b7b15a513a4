#include "plugins/sqlite/json/RemovalBlocker.h"

#include <cstdint>
#include <exception>
#include <set>
#include <tuple>

#include "platform/values/BridgeValue.h"
#include "plugins/sqlite/engine/statements/UtilsSQLCipherStatements.h"

namespace RemovalBlocker {
namespace {

// A row of PRAGMA foreign_key_check: the referencing table, its row (none
// for a table without rowid), the referenced table and the key's number.
using Violation = std::tuple<std::string, std::optional<std::int64_t>, std::string, std::int64_t>;

std::string textAt(const BridgeValue& row, const char* column) {
    const BridgeValue* value = row.find(column);
    return value && value->isString() ? *value->getString() : std::string();
}

std::vector<Violation> violations(SqliteConnection& db) {
    const BridgeArray rows = UtilsSQLCipher::querySQL(
        db, "SELECT \"table\" AS referencing, rowid AS row, parent, fkid FROM pragma_foreign_key_check();", {});
    std::vector<Violation> found;
    // The first entry names the columns.
    for (std::size_t index = 1; index < rows.size(); ++index) {
        const BridgeValue& row = rows[index];
        const BridgeValue* rowId = row.find("row");
        const BridgeValue* key = row.find("fkid");
        found.emplace_back(textAt(row, "referencing"), rowId ? rowId->getInt() : std::nullopt, textAt(row, "parent"),
                           key ? key->getInt().value_or(-1) : -1);
    }
    return found;
}

bool foreignKeysDeferred(SqliteConnection& db) {
    const BridgeArray rows = UtilsSQLCipher::querySQL(db, "PRAGMA defer_foreign_keys;", {});
    if (rows.size() < 2) return false;
    const BridgeValue* value = rows[1].find("defer_foreign_keys");
    return value && value->getInt().value_or(0) != 0;
}

// The probe's savepoint, undone and released however the probe ends, with
// the deferral setting as it was.
class UndoneProbe {
public:
    explicit UndoneProbe(SqliteConnection& db) : db_(db), deferred_(foreignKeysDeferred(db)) {
        UtilsSQLCipher::execute(db_, "SAVEPOINT removal_blocker;", UtilsSQLCipher::RemovalWatch::off);
        UtilsSQLCipher::execute(db_, "PRAGMA defer_foreign_keys = ON;", UtilsSQLCipher::RemovalWatch::off);
    }
    ~UndoneProbe() {
        try {
            UtilsSQLCipher::execute(db_, "ROLLBACK TO SAVEPOINT removal_blocker; RELEASE SAVEPOINT removal_blocker;",
                                    UtilsSQLCipher::RemovalWatch::off);
            if (!deferred_)
                UtilsSQLCipher::execute(db_, "PRAGMA defer_foreign_keys = OFF;", UtilsSQLCipher::RemovalWatch::off);
        } catch (const std::exception&) {
            // The caller's refusal stands; nothing more can be undone here.
        }
    }
    UndoneProbe(const UndoneProbe&) = delete;
    UndoneProbe& operator=(const UndoneProbe&) = delete;

private:
    SqliteConnection& db_;
    bool deferred_;
};

}  // namespace

bool isForeignKeyFailure(const std::string& message) {
    return message.find("FOREIGN KEY constraint failed") != std::string::npos;
}

std::optional<Reference> find(SqliteConnection& db, const std::function<void()>& removal) {
    try {
        const std::vector<Violation> before = violations(db);
        const std::set<Violation> standing(before.begin(), before.end());
        std::vector<Violation> after;
        {
            UndoneProbe probe(db);
            try {
                removal();
            } catch (const std::exception&) {
                // What it left up to there still says which key stops it.
            }
            after = violations(db);
        }
        for (const Violation& violation : after) {
            if (!standing.contains(violation)) return Reference{std::get<0>(violation), std::get<2>(violation)};
        }
    } catch (const std::exception&) {
        // The engine's message is refusal enough.
    }
    return std::nullopt;
}

}  // namespace RemovalBlocker
