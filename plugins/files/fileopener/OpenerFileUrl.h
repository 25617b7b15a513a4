#pragma once
// The file URL that an open call's "filePath" names.
//
// - A path with no percent escapes is a file-system path, maybe written as a
//   file URL: one leading "file://" is dropped and the rest made a file URL
//   (a relative path against the working folder, as the platform does).
// - Otherwise (escapes, or a "%" that starts no valid escape) the path is URL
//   text: a file URL is taken as it is, and a reference with no scheme and no
//   host as an escaped path. Text that is no URL, or a URL of another scheme,
//   names no file: nothing.

#include <optional>
#include <string>

#include "platform/foundation/Url.h"

std::optional<Url> fileUrlOfOpenerPath(const std::string& filePath);
