#pragma once
// Record ids read from text. Ids reach 16 digits and more, beyond what a
// double holds exactly, so the text is read as an integer and never through
// a float.

#include <cstdint>
#include <string>

// True when s, trimmed, is an integer, or an integer followed by "." and
// zeros (a numeric column may come back as "12.0"); id is then its value.
// Any other text ("", "12.7", "1e3", digits beyond 64 bits) is not an id and
// leaves id unchanged.
bool TryStrToRecordId(const std::string& s, int64_t& id);
