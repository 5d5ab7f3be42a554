#pragma once
// Edits of a well-formed XML definition that keep it well-formed, for the
// readers whose damaged inputs mostly stop at the XML parser: the elements
// and texts the reader walks are what changes, so the mutation reaches the
// reading code behind the parser.

#include <string>
#include <vector>

#include "tests/support/Mutate.h"

namespace qntest {

// One to four edits of xml (which must parse): a text or an attribute value
// mutated by m (often only a number in it made an edge value), an element
// repeated, removed or moved under another, an attribute taken from another
// element, two texts swapped. Returns the document's text.
std::string MutateTree(const std::string& xml, TMutator& m);

// One copy of input for each number in it (digits that follow a letter are
// part of a name) and each edge value (0, -1, the
// ends of the 32-bit range and beyond, a fraction, "NaN", "1e30"): every
// size, count and position a definition states, pushed to the edge in turn.
std::vector<std::string> NumberVariants(const std::string& input);

}  // namespace qntest
