#pragma once
// The subject and issuer name sequences of a certificate in normalised form:
// the names DER-encoded again after each value was made UTF-8 text with its
// surrounding white space removed, inner runs of white space made one blank
// and ASCII letters upper case (the form names are compared in).

#include <optional>
#include <string>

struct NormalizedNames {
    std::optional<std::string> subject;  // nothing when it cannot be obtained
    std::optional<std::string> issuer;
};

// Of a DER-encoded certificate; both nothing when it does not parse.
NormalizedNames normalizedNameSequences(const std::string& certificateDer);
