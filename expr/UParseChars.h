#pragma once
// Character classes the scanner and the operator code share.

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

}  // namespace uparse
