// The manager's JSON import and validation. The text from the web application
// is parsed once, as exactly one JSON object: the encrypted form when that
// object holds "expData" (alone), a plain description otherwise. The
// validity check and the import make the same checks of a description before
// anything is opened. The import runs on a connection of its own that is
// never registered and is closed on every path. An overwriting full import,
// and an import into a name that has no file yet, build the new database in a
// temporary file, which takes the file's name only once the import has
// succeeded (a new one only while the name is still free), so a failed or
// killed import leaves no file of its own; an import into an existing
// database writes into it.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/foundation/FileSystem.h"
#include "plugins/sqlite/PelloraSQLite.h"
#include "plugins/sqlite/PelloraSQLiteFailures.h"
#include "plugins/sqlite/engine/files/DatabaseFileNames.h"
#include "plugins/sqlite/engine/files/StagedDatabase.h"
#include "plugins/sqlite/json/ImportData.h"
#include "plugins/sqlite/json/ImportFromJson.h"
#include "plugins/sqlite/json/JsonSQLite.h"
#include "plugins/sqlite/json/UtilsJsonEncryption.h"

namespace fs = std::filesystem;
using namespace manager_failures;

namespace {

// The one JSON object of the text (its rows packed aside); blank text,
// arrays and other values fail as a decoder would.
ParsedDescription parseOneObject(const std::string& text) {
    ParsedDescription parsed = JsonDescription::parseDescriptionText(text);
    if (!parsed.tree.is_object()) {
        throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch, "", "",
                                "Expected one JSON object describing a database but found another value.");
    }
    return parsed;
}

bool isEncryptedForm(const nlohmann::json& object) { return object.contains("expData"); }

// The encrypted form is "expData" alone: an object that holds it beside
// other keys is neither that form nor a description.
void refuseExpDataBesideOtherKeys(const nlohmann::json& object) {
    if (isEncryptedForm(object) && object.size() > 1) {
        throw PelloraSQLiteError("A description does not hold \"expData\": the encrypted form holds it alone");
    }
}

// Closes the import connection whatever happens; a failure to close on a path
// that already fails is not what the caller hears about.
class ClosingOnExit {
public:
    explicit ClosingOnExit(Database& db) : db_(db) {}
    ~ClosingOnExit() {
        try {
            db_.close();
        } catch (...) {
        }
    }
    ClosingOnExit(const ClosingOnExit&) = delete;
    ClosingOnExit& operator=(const ClosingOnExit&) = delete;

private:
    Database& db_;
};

bool somethingStandsAt(const std::string& path) {
    std::error_code error;
    return FileSystem::current()->linkStatus(path, error).exists() || error;
}

int clampedVersion(std::int64_t version) {
    return static_cast<int>(std::clamp<std::int64_t>(version, INT_MIN, INT_MAX));
}

// The import file's path below the database folder.
std::string importFilePath(const std::string& databaseLocation, const std::string& fileName) {
    return makingFilePath([&] { return UtilsFile::getFilePath(databaseLocation, fileName); });
}

// Opens the import connection; true when a full import meets a database with
// tables at the same version, which is then left as it is.
bool openAndCompareVersions(Database& db, const std::string& mode, std::int64_t version) {
    bool sameVersion = false;
    allToFailed({DatabaseError::Case::open, DatabaseError::Case::getTableNames}, [&] {
        db.open();
        const auto tables = db.getTableNames();
        if (mode != "full" || tables.empty()) return;
        const std::int64_t current = db.getVersion();
        if (version < current) {
            throw PelloraSQLiteError("ImportFromJson: Cannot import a version lower than " + std::to_string(current));
        }
        sameVersion = version == current;
    });
    return sameVersion;
}

// The import on the open connection, which is closed afterwards; {"changes": n}.
BridgeObject importAndClose(Database& db, const ImportData& importData) {
    BridgeObject changes;
    try {
        changes = db.importFromJson(importData);
    } catch (const DatabaseError& error) {
        if (!error.is(DatabaseError::Case::importFromJson)) throw;
        try {
            db.close();
        } catch (const DatabaseError& closeError) {
            if (!closeError.is(DatabaseError::Case::close)) throw;
            throw PelloraSQLiteError(error.message() + " " + closeError.message());
        }
        throw PelloraSQLiteError(error.message());
    }
    keepingMessageOf({DatabaseError::Case::close}, [&] { db.close(); });
    const BridgeValue* count = findValue(changes, "changes");
    if (!count || !count->isInt()) throw PelloraSQLiteError("changes not found");
    if (*count->getInt() < 0) throw PelloraSQLiteError("changes < 0");
    return changes;
}

// Puts the imported database under its name, which it takes only while the
// name is still free: no connection opens (and makes the file) meanwhile.
void placeNewDatabase(PelloraSQLite& manager, StagedDatabase& imported, const std::string& name) {
    bool taken = false;
    allToFailed({}, [&] {
        manager.changeFiles({}, [&] {
            try {
                imported.commit();
            } catch (const std::system_error& failure) {
                if (failure.code() != std::errc::file_exists) throw;
                taken = true;
            }
        });
    });
    if (taken) throw PelloraSQLiteError("Cannot import " + name + ": a database of that name was made meanwhile");
}

}  // namespace

// Valid is what the import takes as far as no database of the app's decides
// (which tables exist and their columns, the version). The encrypted form is
// not decrypted here: it fails the reading for want of a description's keys.
void PelloraSQLite::isJsonValid(const std::string& jsonText) {
    requireInit();
    ParsedDescription parsed = allToFailed({}, [&] { return parseOneObject(jsonText); });
    refuseExpDataBesideOtherKeys(parsed.tree);
    const ImportData description = allToFailed({}, [&] { return ImportData(std::move(parsed)); });
    checkDescription(description);
}

std::string PelloraSQLite::importFileName(const std::string& database) {
    const std::string fileName = newDatabaseName(database) + "SQLite.db";
    requireNameInsideDatabaseFolder(fileName);
    return fileName;
}

std::string PelloraSQLite::checkDescription(const ImportData& description) const {
    std::string fileName = importFileName(description.database());
    const auto fault = allToFailed({}, [&] { return ImportFromJson::findDescriptionFault(description); });
    if (fault) throw PelloraSQLiteError(*fault);
    return fileName;
}

ImportData PelloraSQLite::decodeImportData(const std::string& jsonText) const {
    const OtherFailures notValid{"Stringify Json Object not Valid "};
    ParsedDescription parsed = allToFailed({}, notValid, [&] { return parseOneObject(jsonText); });
    if (isEncryptedForm(parsed.tree)) {
        refuseExpDataBesideOtherKeys(parsed.tree);
        return allToFailed({}, {"Encrypted Json Object not Valid "}, [&] {
            const EncryptJson encrypted = JsonDescription::readEncryptJson(parsed.tree, "");
            return ImportData({}, UtilsJson::decryptBase64ToDictionary(encrypted.expData, account()));
        });
    }
    return allToFailed({}, notValid, [&] { return ImportData(std::move(parsed)); });
}

BridgeObject PelloraSQLite::importFromJson(const std::string& jsonText) {
    requireInit();
    const ImportData importData = decodeImportData(jsonText);
    const std::string fileName = checkDescription(importData);
    const bool encrypted = importData.encrypted();
    const std::string mode = importData.mode();
    const std::int64_t version = importData.version();
    const std::string name = databaseName(importData.database());
    const bool overwriting = importData.overwrite() && mode == "full";
    if (encrypted && !isEncryption()) throw PelloraSQLiteError(encryptionNotConfigured);

    const std::string path = importFilePath(databaseLocation(), fileName);
    printEngineLine("database path " + path);
    // Replacing the file under an open handle would leave that handle on the old
    // file: refused now, and again when the new file is put in place.
    const std::vector<FileChange> replaced{{path, "overwrite"}};
    if (overwriting) {
        keepingMessageOf({FilePlacementError::Case::fileInUse}, [&] { refuseFilesInUse(replaced, nullptr); });
    }
    // An import that replaces the file or makes it builds the database in a
    // working file beside it, which takes the file's name once complete.
    std::optional<StagedDatabase> target;
    if (overwriting) {
        allToFailed({}, [&] { target.emplace(StagedDatabase::empty(path)); });
    } else if (!somethingStandsAt(path)) {
        allToFailed({}, [&] { target.emplace(StagedDatabase::emptyForNewFile(path)); });
    }
    Database db(DatabaseOptions{.dbName = fileName,
                                .dbVersion = clampedVersion(version),
                                .encrypted = encrypted,
                                .isEncryption = isEncryption(),
                                .mode = encrypted ? "secret" : "no-encryption",
                                .databaseLocation = databaseLocation(),
                                .account = account(),
                                .path = target ? target->path() : path,
                                .globalData = config().globalSecrets});
    ClosingOnExit closing(db);

    if (openAndCompareVersions(db, mode, version)) return {{"changes", 0}};  // the file was there before
    BridgeObject changes = importAndClose(db, importData);
    if (!target) return changes;
    if (overwriting) {
        allToFailed({FilePlacementError::Case::fileInUse}, [&] { changeFiles(replaced, [&] { target->commit(); }); });
        return changes;
    }
    placeNewDatabase(*this, *target, name);
    return changes;
}
