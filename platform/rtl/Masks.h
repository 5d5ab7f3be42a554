#pragma once
// The file-name mask matcher: "*" any run of characters (none too), "?" one
// character, "[abc]" / "[a-z]" one character of the set, "[!abc]" one
// character outside it; everything else stands for itself. Letters A-Z
// compare case-blind. Masks and names are UTF-8 and are matched by code
// point.
//
// A malformed mask raises EMaskException "'MASK' is an invalid mask at (N)".
// N is the 1-based code-point position where reading the mask failed: the
// "]" of an empty set ("[]", "[!]") or of a range without an end ("[a-]"),
// and one past the last character when a "[" is never closed.

#include <string>

bool MatchesMask(const std::string& fileName, const std::string& mask);
