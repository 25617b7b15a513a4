// Whether two database files hold the same database: the file and every
// companion byte for byte, read in pieces through FileSystem::current().
#pragma once

#include <filesystem>

namespace DatabaseFileComparison {

// Both regular files of the same bytes (two names of one file are). False
// when either can't be read.
bool sameBytes(const std::filesystem::path& a, const std::filesystem::path& b);

// `target` holds `source`'s files byte for byte: the database and each
// companion, and no companion the source lacks.
bool isUnchangedCopy(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace DatabaseFileComparison
