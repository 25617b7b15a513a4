/*
 * Turns mime.types text into a set of media types and an extension-to-type map, both keyed in
 * lower case. parse cuts each line at "#", splits the rest into words, and keeps only lines whose
 * first word passes isMediaType. load feeds a file's text to parse, and the lookups lower-case
 * their argument so that it matches the stored keys.
 */
#include "platform/types/MediaTypeTable.h"

#include <vector>

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/FileSystem.h"

namespace {

// Splits on runs of Ascii::isSpace characters, so leading, trailing and repeated blanks never
// yield an empty word: "  text/html\thtml  htm " gives three words.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && Ascii::isSpace(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !Ascii::isSpace(line[i])) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Accepts exactly one slash with text on both sides: "text/plain" passes, while "text/", "/plain"
// and "a/b/c" do not.
bool isMediaType(std::string_view word) {
    auto slash = word.find('/');
    return slash != std::string_view::npos && slash > 0 && slash + 1 < word.size() &&
           word.find('/', slash + 1) == std::string_view::npos;
}

}  // namespace

MediaTypeTable MediaTypeTable::parse(std::string_view text) {
    MediaTypeTable table;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line with no newline is still handled, and emptying the text then ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        line = line.substr(0, line.find('#'));
        auto fields = words(line);
        if (fields.empty() || !isMediaType(fields[0])) continue;
        auto mediaType = Ascii::lowerCased(fields[0]);
        // emplace leaves an extension that is already present untouched, so the earliest line that
        // lists it keeps it.
        for (std::size_t i = 1; i < fields.size(); ++i) table.byExtension_.emplace(Ascii::lowerCased(fields[i]), mediaType);
        table.mediaTypes_.insert(std::move(mediaType));
    }
    return table;
}

MediaTypeTable MediaTypeTable::load(const std::filesystem::path& file) {
    std::error_code error;
    auto text = FileSystem::current()->readFile(file, error);
    return error ? MediaTypeTable() : parse(text);
}

std::optional<std::string> MediaTypeTable::knownMediaType(std::string_view mediaType) const {
    auto key = Ascii::lowerCased(mediaType);
    if (!mediaTypes_.contains(key)) return std::nullopt;
    return key;
}

std::optional<std::string> MediaTypeTable::mediaTypeForExtension(std::string_view extension) const {
    auto it = byExtension_.find(Ascii::lowerCased(extension));
    if (it == byExtension_.end()) return std::nullopt;
    return it->second;
}
