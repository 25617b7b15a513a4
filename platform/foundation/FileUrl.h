#pragma once
// File URL helpers beside Url: escaping a path for a file URL, the directory
// hint (a URL that ends in "/" names a folder), the last path component and
// the path extension, and appending a component.

#include <string>
#include <string_view>

#include "platform/foundation/Url.h"

// The path with every byte outside the characters a URL path may hold
// written as %HH (blanks, "%", "?", "#", non-ASCII bytes, ...); "/" is kept.
std::string percentEncodedPath(std::string_view path);

// The file URL of an absolute path, ending in "/" when `isDirectory` (a
// trailing "/" of the path is kept either way).
Url fileUrlForPath(std::string_view path, bool isDirectory);

// True when the URL's path ends in "/".
bool hasDirectoryPath(const Url& url);

// The decoded last component of the path, without a trailing "/"; "/" for
// the root and the empty text for an empty path.
std::string lastPathComponent(const Url& url);

// The text after the last "." of the last component ("" when there is none,
// or when the component starts with its only ".").
std::string pathExtension(const Url& url);

// The URL with `component` (plain text, escaped here) added to its path
// after one "/", ending in "/" when `isDirectory`. A query or fragment of the
// URL is dropped.
Url appendingPathComponent(const Url& url, std::string_view component, bool isDirectory);
