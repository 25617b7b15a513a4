/*
 * Reads the sync cycle's SQL from the PelloraSQLite docs page and decides which incoming rows a
 * device takes. fromPage fills each of the recipe's nine texts from the block whose "sync-cycle"
 * directive names it, and throws on an unknown or missing name. forTable turns a statement written
 * for "message" into one for another table. filterKeeps is what SyncCycleDevice::filtered applies
 * to every incoming row.
 */
#include "tests/e2e/SyncCycleRecipe.h"

#include <map>
#include <stdexcept>

#include "tests/e2e/DocsPages.h"

namespace {

const char* const kPage = "plugins/PelloraSQLite.md";
const char* const kDirective = "sync-cycle";

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    // Every line, the last included, ends with a newline.
    for (const auto& line : lines) text += line + "\n";
    return text;
}

}  // namespace

SyncCycleRecipe SyncCycleRecipe::fromPage() {
    SyncCycleRecipe recipe;
    const std::map<std::string, std::string*> wanted = {
        {"tables", &recipe.tables},
        {"stamp", &recipe.stamp},
        {"tag an existing table", &recipe.tagExistingTable},
        {"clock", &recipe.clock},
        {"filter", &recipe.filter},
        {"record the kept marks", &recipe.recordKeptMarks},
        {"record the stored marks", &recipe.recordStoredMarks},
        {"prune the record", &recipe.pruneRecord},
        {"repair", &recipe.repair},
    };
    // A later block with the same name replaces an earlier one; a block with no lines leaves its
    // text empty and fails the check below.
    for (const DocsBlock& block : readDocsBlocks(kPage)) {
        bool present = false;
        const std::string name = directiveValue(block, kDirective, &present);
        if (!present) continue;
        const auto slot = wanted.find(name);
        if (slot == wanted.end())
            throw std::runtime_error(std::string("docs/") + kPage + ":" + std::to_string(block.line) +
                                     ": the cycle's test runs no block \"" + name + "\"");
        *slot->second = joined(block.lines);
    }
    for (const auto& [name, text] : wanted)
        if (text->empty()) throw std::runtime_error(std::string("docs/") + kPage + " has no block \"" + name + "\"");
    return recipe;
}

std::string SyncCycleRecipe::forTable(const std::string& statement, const std::string& table) {
    const std::string written = "message";
    std::string text = statement;
    // Every occurrence is replaced, inside longer words too: with "label", "message_id" becomes
    // "label_id". Moving past the inserted text keeps it from being matched again.
    for (std::size_t at = 0; (at = text.find(written, at)) != std::string::npos; at += table.size())
        text.replace(at, written.size(), table);
    return text;
}

bool filterKeeps(const IncomingRow& incoming, const StoredKey& stored) {
    // A row held here is refused if it is deleted here, taken if it is a deletion, else the later
    // last_modified wins: 1700 against 1650 is taken. On equal times the version text decides: "b"
    // over "a" is taken, equal versions are not.
    if (stored.stored) {
        if (stored.storedDeleted) return false;
        if (incoming.deleted) return true;
        if (incoming.lastModified != stored.lastModified) return incoming.lastModified > stored.lastModified;
        return incoming.ver > stored.ver;
    }
    // A key not held here is taken only when the record has no entry for it.
    return !stored.inRecord;
}
