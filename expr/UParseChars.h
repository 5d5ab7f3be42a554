#pragma once
// Character classes the scanner and the operator code share.

#include <string>

namespace uparse {

// The operator characters of the language.
inline bool IsOperatorChar(char c) {
  switch (c) {
    case '#': case '$': case '&': case '*': case '+': case '-':
    case '/': case '<': case '=': case '>': case '|':
      return true;
    default:
      return false;
  }
}

// True when every character is a blank or a control character.
inline bool IsBlankText(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > 32) return false;
  return true;
}

}  // namespace uparse
