// The manager's statement and transaction operations.
#include "plugins/sqlite/PelloraSQLite.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "plugins/sqlite/PelloraSQLiteFailures.h"
#include "plugins/sqlite/engine/TextLengths.h"
#include "plugins/sqlite/engine/sqlcipher/UtilsBinding.h"

using namespace manager_failures;

namespace {

// White space and line ends in Unicode's sense (no-break and ideographic
// spaces, U+2028 and the like included), read from UTF-8.
std::string trimmed(const std::string& text) {
    // The scan moves forward one code point at a time and stops at the first one that is not white
    // space, or at a malformed sequence (c < 0), so invalid bytes are kept and not trimmed. For
    // example, " SELECT 1" with a leading no-break space becomes "SELECT 1".
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int32_t length = intLength(text);
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    // The backward scan never passes begin, so a text made only of white space ends with begin ==
    // end == length and yields the empty string.
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        // Giving begin as the lower bound keeps U8_PREV from reading back into the prefix that was
        // already skipped.
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// Multi-line statements lose empty lines and the blanks around each line.
std::string prepareStatements(const std::string& statements) {
    // A statement with no newline is returned exactly as given, without any trimming.
    if (statements.find('\n') == std::string::npos) return statements;
    std::string joined;
    std::size_t start = 0;
    bool first = true;
    // Using <= lets the text after the last newline be handled too. Only zero-length lines are
    // dropped; a line of blanks is trimmed to empty but is still joined. For example, "a\n\n b \n"
    // gives "a\nb": the second line is empty and skipped, " b " becomes "b", and the final start
    // of 7 equals the size and is skipped.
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

// An object of run's values as the statement layer's byte array: its keys in
// the one order of byte dictionaries (UtilsBinding), each value one byte. An
// object with other keys is no SQL value at all.
BridgeValue bytesOfObject(const BridgeObject& object) {
    // Only objects with index keys count as a byte dictionary; any other object makes the whole
    // run fail.
    if (!UtilsBinding::hasIndexKeys(object)) throw PelloraSQLiteError("Not a SQL type");
    const auto bytes = UtilsBinding::byteDictionaryToBytes(object);
    if (!bytes) throw PelloraSQLiteError("Error in reading buffer");
    return BridgeArray(bytes->begin(), bytes->end());
}

// The values of run as the statement layer takes them.
BridgeArray convertRunValues(const BridgeArray& values) {
    // The output has one entry per input value, so its size is reserved up front.
    BridgeArray converted;
    converted.reserve(values.size());
    for (const BridgeValue& value : values) {
        switch (value.kind()) {
        case BridgeValue::Kind::text:
        case BridgeValue::Kind::null:
        case BridgeValue::Kind::integer: converted.push_back(value); break;
        // Booleans are bound as the integers 1 and 0.
        case BridgeValue::Kind::boolean: converted.emplace_back(*value.getBool() ? 1 : 0); break;
        case BridgeValue::Kind::floating: {
            // A whole-valued double is bound as an integer when asInteger can hold it and
            // converting back gives the same double. For example, 3.0 becomes 3 and 3.5 stays a
            // double.
            const double number = *value.getDouble();
            auto exact = value.asInteger();
            if (exact && static_cast<double>(*exact) == number) converted.emplace_back(*exact);
            else converted.emplace_back(number);
            break;
        }
        case BridgeValue::Kind::object: converted.push_back(bytesOfObject(*value.getObject())); break;
        // An array is not a SQL value, so any array in the values rejects the whole run.
        case BridgeValue::Kind::array: throw PelloraSQLiteError("Not a SQL type");
        }
    }
    return converted;
}

}  // namespace

BridgeObject PelloraSQLite::execute(const std::string& dbName, const std::string& statements, bool transaction,
                                    bool readOnly) {
    // execute is limited to writesOpenWritable connections. It answers with the number of changes
    // reported by executeSQL.
    return withConnection(dbName, readOnly, writesOpenWritable, [&](Database& db) {
        const std::int64_t changes = allToFailed({DatabaseError::Case::executeSQL}, [&] {
            return db.executeSQL(prepareStatements(statements), transaction);
        });
        return BridgeObject{{"changes", changes}};
    });
}

BridgeObject PelloraSQLite::executeSet(const std::string& dbName, const BridgeArray& set, bool transaction,
                                       bool readOnly, const std::string& returnMode) {
    return withConnection(dbName, readOnly, writesOpenWritable, [&](Database& db) {
        return allToFailed({DatabaseError::Case::execSet}, [&] { return db.execSet(set, transaction, returnMode); });
    });
}

BridgeObject PelloraSQLite::run(const std::string& dbName, const std::string& statement, const BridgeArray& values,
                                bool transaction, bool readOnly, const std::string& returnMode) {
    return withConnection(dbName, readOnly, writesOpenWritable, [&](Database& db) {
        return allToFailed({DatabaseError::Case::runSQL}, [&] {
            // The values are converted inside the runSQL failure wrapper, so a "Not a SQL type"
            // error from the conversion is reported the same way as a runSQL failure.
            return db.runSQL(statement, convertRunValues(values), transaction, returnMode);
        });
    });
}

BridgeArray PelloraSQLite::query(const std::string& dbName, const std::string& statement, const BridgeArray& values,
                                 bool readOnly) {
    // query runs under the readsOpen policy and hands its values to selectSQL without converting
    // them.
    return withConnection(dbName, readOnly, readsOpen, [&](Database& db) {
        return allToFailed({DatabaseError::Case::selectSQL}, [&] { return db.selectSQL(statement, values); });
    });
}

namespace {

// One of the application's transaction steps and its own failure case.
struct TransactionStep {
    // A pointer to a Database member function lets one helper run beginTransaction,
    // commitTransaction and rollbackTransaction.
    void (Database::*run)();
    DatabaseError::Case ownCase;
};

BridgeObject runTransactionStep(PelloraSQLite& manager, const std::string& dbName, const TransactionStep& step) {
    // Transaction steps always use the read-write connection (readOnly is false) and always answer
    // 0 changes.
    return manager.withConnection(dbName, false, writesOpenWritable, [&](Database& db) {
        allToFailed({step.ownCase}, [&] { (db.*step.run)(); });
        return BridgeObject{{"changes", 0}};
    });
}

}  // namespace

BridgeObject PelloraSQLite::beginTransaction(const std::string& dbName) {
    return runTransactionStep(*this, dbName, {&Database::beginTransaction, DatabaseError::Case::beginTransaction});
}

BridgeObject PelloraSQLite::commitTransaction(const std::string& dbName) {
    return runTransactionStep(*this, dbName, {&Database::commitTransaction, DatabaseError::Case::commitTransaction});
}

BridgeObject PelloraSQLite::rollbackTransaction(const std::string& dbName) {
    return runTransactionStep(*this, dbName,
                              {&Database::rollbackTransaction, DatabaseError::Case::rollbackTransaction});
}

bool PelloraSQLite::isTransactionActive(const std::string& dbName) {
    // Checking the transaction flag goes through the same read-write connection and
    // writesOpenWritable policy as the transaction steps.
    return withConnection(dbName, false, writesOpenWritable, [](Database& db) { return db.isAvailableTransaction; });
}
