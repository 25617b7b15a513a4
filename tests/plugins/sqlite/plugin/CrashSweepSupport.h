#pragma once
// A device for the crash sweep: the plugin on a file system that records
// its calls (CallRecordingFileSystem) over one that cuts the power at a
// chosen call (FaultInjectingFileSystem), the keychain's files on it too; a
// new device for every run, the restart after a power cut, and what a test
// needs to tell what the app finds afterwards: a database's rows through the
// plugin, the files beside it, and the files that must not have changed.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FaultInjectingFileSystem.h"
#include "plugins/sqlite/engine/files/DatabaseFileNames.h"
#include "tests/plugins/sqlite/plugin/PluginTestSupport.h"
#include "tests/support/CallRecordingFileSystem.h"
#include "tests/support/LocalHttpServer.h"

namespace crash_sweep {

namespace fs = std::filesystem;

inline const std::string keychainAccount = "app_PelloraSQLitePlugin";
// Passphrases in SQLCipher's raw-key form, which the plugin hands on as any
// other text: no key derivation slows the hundreds of runs down.
inline const std::string oldKey = "x'" + std::string(64, '1') + "'";
inline const std::string newKey = "x'" + std::string(64, '2') + "'";
inline const std::string globalKey = "x'" + std::string(64, '3') + "'";

// What the app's next look at a database finds: a file of its name is not there.
inline const std::string absent = "absent";

// The power goes during the operation (either state may be found), or
// once it has answered (only the state it reported).
enum class Cut { during, afterTheAnswer };

// How the machine stops: a power cut loses what was not made durable; a
// kill (or a crash of the program) keeps every call made before it.
enum class Stop { powerCut, kill };

class CrashSweepDevice : public plugin_test::PluginFixture {
public:
    using PluginFixture::call;
    using PluginFixture::container;
    using PluginFixture::documents;
    using PluginFixture::makePlugin;
    using PluginFixture::outcome;
    using PluginFixture::plugin;
    using PluginFixture::resolved;
    using PluginFixture::root;

    void SetUp() override;
    void TearDown() override;

    // A device of its own for the next run: root, disk, keychain, and a
    // plugin loaded with the default settings.
    void newDevice();
    // The machine starts again (after a power cut with what was durable);
    // a new plugin loads with `settings`.
    void restart(Stop stop = Stop::powerCut);

    fs::path library() const { return container->libraryFolder(); }
    fs::path assets() const { return container->assetsDatabasesFolder(); }
    fs::path temporary() const { return container->temporaryFolder(); }
    // The folder the app's databases are opened from.
    fs::path databaseFolder() const;

    // A database file made by SQLite itself, beside the file system under
    // test: table t(v) holding `rows` in the file and, in WAL mode,
    // `rowsInLog` committed to its log only (as a program that ended without
    // a checkpoint leaves it); keyed when a passphrase is given; at
    // `version`. The files are made once per test and copied after (keying
    // is slow on purpose).
    void makeDatabase(const fs::path& file, const std::vector<std::string>& rows,
                      const std::vector<std::string>& rowsInLog = {}, const std::string& passphrase = "",
                      int version = 0);

    // The answer of a method that may answer from another thread (a download)
    // or from the main queue at any time ("resolved", or the rejection's
    // message); the main queue runs until it comes. No answer fails the test.
    std::string answerOf(const std::string& method, BridgeObject options = {});

    // What the app finds under the database's name, opened as it opens it
    // (with the stored passphrase when `encrypted`): `absent`, or its rows
    // of t, blank-separated, once the file passes SQLite's integrity check;
    // otherwise the failure.
    std::string found(const std::string& database, bool encrypted = false);
    // On one connection to the database, opened as found() opens it: for
    // each statement the value of its only row, or the failure.
    std::vector<std::string> valuesOf(const std::string& database, bool encrypted,
                                      const std::vector<std::string>& statements);
    std::vector<std::string> databaseList();

    // Keeps the bytes of every file in the folder, to compare with later.
    void remember(const fs::path& folder);
    std::vector<std::string> rememberedNames(const fs::path& folder) const;
    // "kept": the database file and the companions it was arranged with, as
    // remembered; "gone": none of them; anything else names what changed.
    std::string sourceState(const fs::path& folder, const std::string& fileName) const;
    // The entries of the folder that are none of the files given and no
    // companion of one of them that is there: working files, stray
    // companions, backups, what the operation left.
    static std::vector<std::string> strays(const fs::path& folder, const std::vector<std::string>& files);

    BridgeObject settings;
    std::shared_ptr<FaultInjectingFileSystem> disk;
    std::shared_ptr<CallRecordingFileSystem> recorder;
    LocalHttpServer server;

private:
    void installDevice();

    std::unique_ptr<ScopedCurrentFileSystem> installed_;
    std::map<fs::path, std::map<std::string, std::string>> remembered_;
    // The bytes of the files makeDatabase made, by what they hold: the database file and its companions.
    std::map<std::string, std::map<std::string, std::string>> made_;
};

// The file of the database named N.
inline std::string fileOf(const std::string& database) { return database + "SQLite.db"; }

// A few rows: "<prefix>1" ... "<prefix>n".
std::vector<std::string> rowsNamed(const std::string& prefix, int count);
// The way found() shows them.
std::string shown(const std::vector<std::string>& rows);

}  // namespace crash_sweep
