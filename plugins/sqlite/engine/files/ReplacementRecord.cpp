/*
 * Turns a ReplacementRecord into JSON text and back. Decoding is strict: each placement's target
 * must stay inside the folder, each staged name must be a bare temporary name, each companion
 * suffix must be a known one, and each removal must be a relative path ending in a file name. One
 * bad entry anywhere makes the whole record count as none, so a partly valid record is never
 * carried out.
 */
#include "plugins/sqlite/engine/files/ReplacementRecord.h"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/foundation/ReservedNames.h"
#include "plugins/sqlite/engine/files/DatabaseFileNames.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A '/' would point the staged file into another folder, so only a bare name that ReservedNames
// takes for a temporary passes.
bool isStagedName(const std::string& name) {
    return name.find('/') == std::string::npos && ReservedNames::isTemporary(name);
}

bool isCompanionSuffix(const std::string& suffix) {
    const auto& suffixes = DatabaseFileNames::companionSuffixes;
    return std::find(suffixes.begin(), suffixes.end(), suffix) != suffixes.end();
}

// In the folder or below it: relative, no "..", a file's name at the end.
bool isTargetPath(const fs::path& path) {
    if (path.empty() || path.has_root_path() || !path.has_filename()) return false;
    // Checks each step: "sub/x.db" passes, "../x.db" and "sub/./x.db" fail here, and "/x.db"
    // already failed above on its root.
    return std::none_of(path.begin(), path.end(), [](const fs::path& step) { return step == ".." || step == "."; });
}

// Unlike a target, a removal may climb with "..": "../Library/old/x.db" passes, while "/old/x.db"
// (absolute) and "old/" (no file name) fail.
bool isRemovalPath(const fs::path& path) { return !path.empty() && !path.has_root_path() && path.has_filename(); }

std::optional<ReplacementRecord::Placement> placementOf(const json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto target = entry.find("target");
    const auto file = entry.find("file");
    const auto companions = entry.find("companions");
    // "target" and "file" are required, while "companions" may be absent and then leaves the list
    // empty.
    if (target == entry.end() || !target->is_string() || file == entry.end() || !file->is_string()) return std::nullopt;
    ReplacementRecord::Placement placement{fs::path(target->get<std::string>()), file->get<std::string>(), {}};
    if (!isTargetPath(placement.target) || !isStagedName(placement.file)) return std::nullopt;
    if (companions != entry.end()) {
        if (!companions->is_object()) return std::nullopt;
        for (const auto& [suffix, staged] : companions->items()) {
            // One bad companion rejects the placement, and with it the whole record in decode.
            if (!isCompanionSuffix(suffix) || !staged.is_string() || !isStagedName(staged.get<std::string>()))
                return std::nullopt;
            placement.companions.emplace_back(suffix, staged.get<std::string>());
        }
    }
    return placement;
}

}  // namespace

// Linear search returning the first match, or nullptr when the new file comes without that
// companion.
const std::string* ReplacementRecord::Placement::stagedCompanion(std::string_view suffix) const {
    for (const auto& [own, staged] : companions) {
        if (own == suffix) return &staged;
    }
    return nullptr;
}

namespace ReplacementRecords {

std::string encode(const ReplacementRecord& record) {
    json places = json::array();
    for (const auto& placement : record.placements) {
        json companions = json::object();
        // A suffix listed twice keeps only its last staged name in the text.
        for (const auto& [suffix, staged] : placement.companions) companions[suffix] = staged;
        places.push_back({{"target", placement.target.generic_string()},
                          {"file", placement.file},
                          {"companions", std::move(companions)}});
    }
    json removals = json::array();
    for (const auto& removal : record.removals) removals.push_back(removal.generic_string());
    // dump throws on a string that is no valid UTF-8, which is reported as EILSEQ.
    try {
        return json{{"place", std::move(places)}, {"remove", std::move(removals)}}.dump();
    } catch (const json::exception&) {
        throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence),
                                "recording a file name that is no UTF-8 text");
    }
}

std::optional<ReplacementRecord> decode(std::string_view text) {
    // Parsing without exceptions turns malformed text into a discarded value, which fails the
    // object check below.
    const json document = json::parse(text, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    const auto places = document.find("place");
    const auto removals = document.find("remove");
    if (places == document.end() || !places->is_array() || removals == document.end() || !removals->is_array())
        return std::nullopt;
    ReplacementRecord record;
    for (const json& entry : *places) {
        auto placement = placementOf(entry);
        if (!placement) return std::nullopt;
        record.placements.push_back(std::move(*placement));
    }
    for (const json& removal : *removals) {
        if (!removal.is_string() || !isRemovalPath(fs::path(removal.get<std::string>()))) return std::nullopt;
        record.removals.emplace_back(removal.get<std::string>());
    }
    return record;
}

}  // namespace ReplacementRecords
