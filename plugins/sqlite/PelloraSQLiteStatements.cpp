// The manager's statement and transaction operations.
#include "plugins/sqlite/PelloraSQLite.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace {

enum class Access { write, read };

// The checks that come after the look-up: the read-only flag of a write, then the connection's state.
void requireUsable(const Database& db, const std::string& name, Access access) {
    if (access == Access::read) {
        if (!db.isOpen) throw PelloraSQLiteError("Database " + name + " not opened");
        return;
    }
    if (db.ncDB || !db.isOpen) throw PelloraSQLiteError("Database " + name + " not opened or in read-only");
}

// The connection's failure of its own case keeps its message; any other
// failure (a conversion of this step included) travels as its text form.
template <class Body>
auto onConnection(DatabaseError::Case ownCase, const Body& body) -> decltype(body()) {
    try {
        return body();
    } catch (const DatabaseError& error) {
        if (error.is(ownCase)) throw PelloraSQLiteError(error.message());
        throw PelloraSQLiteError(errorTextForm(error));
    } catch (const std::exception& error) {
        throw PelloraSQLiteError(errorTextForm(error));
    }
}

// The read-write connection of `dbName`, ready for writing, handed to `body`
// under the connection's lock. A read-only request is refused once the
// connection is found, before its state is checked.
template <class Body>
auto withWritableConnection(PelloraSQLite& manager, const std::string& dbName, bool readOnly, const Body& body)
    -> decltype(body(std::declval<Database&>())) {
    manager.requireInit();
    const std::string name = PelloraSQLite::normalizeName(dbName);
    auto found = manager.connection(PelloraSQLite::connectionKey(name, false), name);
    if (readOnly) throw PelloraSQLiteError("not allowed in read-only mode");
    return found->with([&](Database& db) {
        requireUsable(db, name, Access::write);
        return body(db);
    });
}

// White space and line ends in Unicode's sense (no-break and ideographic
// spaces, U+2028 and the like included), read from UTF-8.
std::string trimmed(const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// Multi-line statements lose empty lines and the blanks around each line.
std::string prepareStatements(const std::string& statements) {
    if (statements.find('\n') == std::string::npos) return statements;
    std::string joined;
    std::size_t start = 0;
    bool first = true;
    while (start <= statements.size()) {
        std::size_t end = statements.find('\n', start);
        if (end == std::string::npos) end = statements.size();
        if (end > start) {
            if (!first) joined += '\n';
            joined += trimmed(statements.substr(start, end - start));
            first = false;
        }
        start = end + 1;
    }
    return joined;
}

// Keys in the platform's localized standard order: runs of digits by value,
// letters without regard to case.
class StandardKeyOrder {
public:
    StandardKeyOrder() {
        UErrorCode status = U_ZERO_ERROR;
        collator_.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !collator_) {
            collator_.reset();
            return;
        }
        collator_->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        collator_->setStrength(icu::Collator::SECONDARY);
    }

    bool operator()(const std::string& left, const std::string& right) const {
        if (!collator_) return left < right;
        UErrorCode status = U_ZERO_ERROR;
        auto order = collator_->compareUTF8(left, right, status);
        if (U_FAILURE(status)) return left < right;
        if (order != UCOL_EQUAL) return order == UCOL_LESS;
        return left < right;  // keys differing only in case still get a stable order
    }

private:
    std::shared_ptr<icu::Collator> collator_;
};

BridgeValue bytesOfObject(const BridgeObject& object) {
    std::vector<std::string> keys;
    keys.reserve(object.size());
    for (const auto& [key, _] : object) keys.push_back(key);
    std::sort(keys.begin(), keys.end(), StandardKeyOrder());
    BridgeArray bytes;
    bytes.reserve(keys.size());
    for (const auto& key : keys) {
        const BridgeValue& value = object.at(key);
        auto byte = value.getInt();
        if (!byte && value.isDouble()) {
            const double number = *value.getDouble();
            if (std::trunc(number) == number && number >= 0 && number <= 255) byte = static_cast<std::int64_t>(number);
        }
        if (!byte || *byte < 0 || *byte > 255) throw PelloraSQLiteError("Error in reading buffer");
        bytes.emplace_back(static_cast<long long>(*byte));
    }
    return bytes;
}

// The values of run as the statement layer takes them.
BridgeArray convertRunValues(const BridgeArray& values) {
    BridgeArray converted;
    converted.reserve(values.size());
    for (const BridgeValue& value : values) {
        switch (value.kind()) {
        case BridgeValue::Kind::text:
        case BridgeValue::Kind::null:
        case BridgeValue::Kind::integer: converted.push_back(value); break;
        case BridgeValue::Kind::boolean: converted.emplace_back(static_cast<long long>(*value.getBool() ? 1 : 0)); break;
        case BridgeValue::Kind::floating: {
            const double number = *value.getDouble();
            auto exact = value.asInteger();
            if (exact && static_cast<double>(*exact) == number) converted.emplace_back(static_cast<long long>(*exact));
            else converted.emplace_back(number);
            break;
        }
        case BridgeValue::Kind::object: converted.push_back(bytesOfObject(*value.getObject())); break;
        case BridgeValue::Kind::array: throw PelloraSQLiteError("Not a SQL type");
        }
    }
    return converted;
}

}  // namespace

BridgeObject PelloraSQLite::execute(const std::string& dbName, const std::string& statements, bool transaction,
                                    bool readOnly) {
    return withWritableConnection(*this, dbName, readOnly, [&](Database& db) {
        const std::int64_t changes = onConnection(DatabaseError::Case::executeSQL, [&] {
            return db.executeSQL(prepareStatements(statements), transaction);
        });
        return BridgeObject{{"changes", static_cast<long long>(changes)}};
    });
}

BridgeObject PelloraSQLite::executeSet(const std::string& dbName, const BridgeArray& set, bool transaction,
                                       bool readOnly, const std::string& returnMode) {
    return withWritableConnection(*this, dbName, readOnly, [&](Database& db) {
        return onConnection(DatabaseError::Case::execSet, [&] { return db.execSet(set, transaction, returnMode); });
    });
}

BridgeObject PelloraSQLite::run(const std::string& dbName, const std::string& statement, const BridgeArray& values,
                                bool transaction, bool readOnly, const std::string& returnMode) {
    return withWritableConnection(*this, dbName, readOnly, [&](Database& db) {
        return onConnection(DatabaseError::Case::runSQL, [&] {
            return db.runSQL(statement, convertRunValues(values), transaction, returnMode);
        });
    });
}

BridgeArray PelloraSQLite::query(const std::string& dbName, const std::string& statement, const BridgeArray& values,
                                 bool readOnly) {
    requireInit();
    const std::string name = normalizeName(dbName);
    auto found = connection(connectionKey(name, readOnly), name);
    return found->with([&](Database& db) {
        requireUsable(db, name, Access::read);
        return onConnection(DatabaseError::Case::selectSQL, [&] { return db.selectSQL(statement, values); });
    });
}

namespace {

using TransactionStep = void (Database::*)();

BridgeObject runTransactionStep(PelloraSQLite& manager, const std::string& dbName, TransactionStep step,
                                       DatabaseError::Case ownCase) {
    return withWritableConnection(manager, dbName, false, [&](Database& db) {
        onConnection(ownCase, [&] { (db.*step)(); });
        return BridgeObject{{"changes", 0}};
    });
}

}  // namespace

BridgeObject PelloraSQLite::beginTransaction(const std::string& dbName) {
    return runTransactionStep(*this, dbName, &Database::beginTransaction, DatabaseError::Case::beginTransaction);
}

BridgeObject PelloraSQLite::commitTransaction(const std::string& dbName) {
    return runTransactionStep(*this, dbName, &Database::commitTransaction, DatabaseError::Case::commitTransaction);
}

BridgeObject PelloraSQLite::rollbackTransaction(const std::string& dbName) {
    return runTransactionStep(*this, dbName, &Database::rollbackTransaction,
                              DatabaseError::Case::rollbackTransaction);
}

bool PelloraSQLite::isTransactionActive(const std::string& dbName) {
    return withWritableConnection(*this, dbName, false, [](Database& db) { return db.isAvailableTransaction; });
}
