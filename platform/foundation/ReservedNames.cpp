/*
 * Recognises the program's reserved names by trimming a string_view from its end: first a six-byte
 * tag of letters or digits, then the introducer or suffix before it, and finally the required
 * prefix or database suffix. isReserved joins every matcher, and replacementRecordName rebuilds a
 * temporary's name around the other introducer.
 */
#include "platform/foundation/ReservedNames.h"

#include <algorithm>

#include "platform/foundation/AsciiText.h"

namespace {

using ReservedNames::databaseFileSuffix;

bool isTag(std::string_view text) {
    return text.size() == ReservedNames::temporaryTagLength &&
           std::all_of(text.begin(), text.end(), [](char c) { return Ascii::isLetterOrDigit(c); });
}

// Whether the name is D + before + a tag + after, with D a database file's name.
bool isTaggedNameOfDatabase(std::string_view name, std::string_view before, std::string_view after) {
    const std::size_t tagLength = ReservedNames::temporaryTagLength;
    // The length check keeps every later substr and remove_suffix in range. For example,
    // "xSQLite.db.part-Ab12Cd" with before ".part-" loses the tag, then ".part-", which leaves
    // "xSQLite.db".
    if (name.size() < before.size() + tagLength + after.size() || !name.ends_with(after)) return false;
    name.remove_suffix(after.size());
    if (!isTag(name.substr(name.size() - tagLength))) return false;
    name.remove_suffix(tagLength);
    if (!name.ends_with(before)) return false;
    name.remove_suffix(before.size());
    return name.ends_with(databaseFileSuffix);
}

// Whether the name is ".pellora." + a label + the introducer + a tag.
bool isTaggedOwnName(std::string_view name, std::string_view introducer) {
    using namespace ReservedNames;
    const std::size_t fixedLength = temporaryPrefix.size() + introducer.size() + temporaryTagLength;
    if (name.size() < fixedLength || name.size() > fixedLength + longestTemporaryLabel) return false;
    if (!name.starts_with(temporaryPrefix)) return false;
    if (!isTag(name.substr(name.size() - temporaryTagLength))) return false;
    name.remove_suffix(temporaryTagLength);
    return name.ends_with(introducer);
}

std::string_view withoutCompanion(std::string_view name) {
    for (const auto companion : ReservedNames::sqliteCompanionSuffixes) {
        // Only the first match is stripped. None of the three suffixes ends with another, so their
        // order does not change the result.
        if (name.ends_with(companion)) return name.substr(0, name.size() - companion.size());
    }
    return name;
}

}  // namespace

namespace ReservedNames {

bool isTemporary(std::string_view name) { return isTaggedOwnName(name, temporaryTagIntroducer); }

std::string replacementRecordName(std::string_view temporaryName) {
    if (!isTemporary(temporaryName)) return {};
    // This is where the introducer starts. For ".pellora.x.part-Ab12Cd" (22 bytes) it is 22 - 6 -
    // 6 = 10, which gives ".pellora.x" + ".ready-" + "Ab12Cd".
    const std::size_t introducerAt = temporaryName.size() - temporaryTagLength - temporaryTagIntroducer.size();
    return std::string(temporaryName.substr(0, introducerAt)) + std::string(replacementRecordIntroducer) +
           std::string(temporaryName.substr(temporaryName.size() - temporaryTagLength));
}

bool isReplacementRecord(std::string_view name) { return isTaggedOwnName(name, replacementRecordIntroducer); }

bool isDatabaseLeftover(std::string_view name) {
    // One companion suffix is removed first, so each form below also matches with "-wal",
    // "-journal" or "-shm" appended.
    name = withoutCompanion(name);
    if (isTemporary(name)) return true;
    constexpr std::string_view restoring = ".restoring";
    if (name.ends_with(restoring)) return name.substr(0, name.size() - restoring.size()).ends_with(databaseFileSuffix);
    if (!name.starts_with('.')) return false;
    name.remove_prefix(1);
    return isTaggedNameOfDatabase(name, ".part-", "") || isTaggedNameOfDatabase(name, "-", ".converting");
}

bool isUpgradeBackup(std::string_view name) {
    // The strict ">" needs at least one byte between prefix and suffix, so "backup-SQLite.db"
    // alone is rejected.
    return name.size() > upgradeBackupPrefix.size() + databaseFileSuffix.size() && name.starts_with(upgradeBackupPrefix) &&
           name.ends_with(databaseFileSuffix);
}

bool isBackupCompanion(std::string_view name) {
    const std::string_view database = withoutCompanion(name);
    // The size comparison needs a companion to have been stripped, so a bare upgrade backup is not
    // reserved.
    return database.size() < name.size() && isUpgradeBackup(database);
}

std::string folderMoveName(std::string_view folderName) {
    return std::string(temporaryPrefix) + std::string(folderName) + std::string(folderMoveSuffix);
}

bool isFolderMove(std::string_view name) {
    return name.size() > temporaryPrefix.size() + folderMoveSuffix.size() && name.starts_with(temporaryPrefix) &&
           name.ends_with(folderMoveSuffix);
}

bool isReserved(std::string_view name) {
    // Temporaries are covered through isDatabaseLeftover, which calls isTemporary.
    return name == stagingFolder || isDatabaseLeftover(name) || isBackupCompanion(name) || isFolderMove(name) ||
           isReplacementRecord(name);
}

}  // namespace ReservedNames
