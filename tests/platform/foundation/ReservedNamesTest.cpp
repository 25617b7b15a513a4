// The names the program keeps for itself: what each sweep takes, and that
// the web application's refusal covers all of it and nothing of the user's.
#include "platform/foundation/ReservedNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Row {
    const char* name;
    bool temporary;         // swept from the temporary and staging folders
    bool databaseLeftover;  // swept from a database folder
    bool reserved;          // refused as a name the web application makes
    bool record = false;    // a replacement record, carried out by the database plugin's sweep
};

TEST(ReservedNames, EachSweepTakesOnlyReservedNames) {
    const Row rows[] = {
        {".pellora.w.txt.part-Ab12Cd", true, true, true},
        {".pellora..part-000000", true, true, true},
        {".pellora.x.part-abcdef-wal", false, true, true},  // SQLite beside a working file
        {".pellora.x.part-abcdef-journal", false, true, true},
        {".pellora.x.part-abcdef-shm", false, true, true},
        {".pellora.notesSQLite.db.part-Ab12Cd", true, true, true},
        {".pellora.staging", false, false, true},
        // The working folder of a database folder's move, and an upgrade backup's companions.
        {".pellora.MyDb.moving", false, false, true},
        {"backup-notesSQLite.db-wal", false, false, true},
        {"backup-notesSQLite.db-shm", false, false, true},
        {"backup-notesSQLite.db-journal", false, false, true},
        // The record of a replacement of database files, which the database plugin carries out.
        {".pellora.notesSQLite.db.ready-Ab12Cd", false, false, true, true},
        // Earlier versions' working files of a database file.
        {".notesSQLite.db.part-Ab12Cd", false, true, true},
        {".notesSQLite.db.part-Ab12Cd-journal", false, true, true},
        {".backup-notesSQLite.db.part-0z0Z0z", false, true, true},
        {".notesSQLite.db-x1Y2z3.converting", false, true, true},
        {".notesSQLite.db-x1Y2z3.converting-shm", false, true, true},
        {"notesSQLite.db.restoring", false, true, true},
        {"notesSQLite.db.restoring-wal", false, true, true},
        // The user's: no database file's name, or not of the form.
        {"a.db.restoring", false, false, false},
        {".notes.db.part-abc123", false, false, false},
        {".mine.db-abc123.converting", false, false, false},
        {".notesSQLite.db.part-Ab12C", false, false, false},
        {".notesSQLite.db.part-Ab12C!", false, false, false},
        {"notesSQLite.db.part-Ab12Cd", false, false, false},
        {".notesSQLite.db-x1Y2z.converting", false, false, false},
        {"notesSQLite.db", false, false, false},
        {"notesSQLite.db-wal", false, false, false},
        {"backup-notesSQLite.db", false, false, false},
        {"backup-SQLite.db", false, false, false},
        {"backup-notes.db", false, false, false},
        {".pellora.w.txt.part-Ab12C", false, false, false},
        {".pellora.w.txt.part-Ab12Cd.txt", false, false, false},
        {".pellora.w.txt.part-Ab12Cd-wal2", false, false, false},
        {".pellora.aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.part-Ab12Cd", false, false, false},  // a label longer than any made
        {".pellora.staging2", false, false, false},
        {".pellora..moving", false, false, false},
        {".pellora.notesSQLite.db.ready-Ab12C", false, false, false},
        {".pellora.notesSQLite.db.ready-Ab12Cd-wal", false, false, false},
        {"pellora.notesSQLite.db.ready-Ab12Cd", false, false, false},
        {"pellora.MyDb.moving", false, false, false},
        {"backup-notes.db-wal", false, false, false},
        {"backup-notesSQLite.db-wal2", false, false, false},
        {"pellora.staging", false, false, false},
        {"-wal", false, false, false},
        {"", false, false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ReservedNames::isTemporary(row.name), row.temporary) << row.name;
        EXPECT_EQ(ReservedNames::isDatabaseLeftover(row.name), row.databaseLeftover) << row.name;
        EXPECT_EQ(ReservedNames::isReserved(row.name), row.reserved) << row.name;
        EXPECT_EQ(ReservedNames::isReplacementRecord(row.name), row.record) << row.name;
    }
}

TEST(ReservedNames, AReplacementRecordIsNamedAfterTheTemporaryItWasWrittenIn) {
    EXPECT_EQ(ReservedNames::replacementRecordName(".pellora.xSQLite.db.part-Ab12Cd"),
              ".pellora.xSQLite.db.ready-Ab12Cd");
    EXPECT_TRUE(ReservedNames::isReplacementRecord(ReservedNames::replacementRecordName(".pellora..part-000000")));
    EXPECT_EQ(ReservedNames::replacementRecordName("xSQLite.db"), "");
    EXPECT_EQ(ReservedNames::replacementRecordName(".pellora.x.part-abcdef-wal"), "");
}

}  // namespace
