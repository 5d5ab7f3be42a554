#pragma once
// Character classes the scanner and the operator code share.

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/rtl/SysUtils.h"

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

// The text FloatToStr writes for a whole number below 10^15 (zero of either
// sign included), which prepared runs keep as the number: its digits alone.
inline std::string WholeNumberText(double v) {
  if (v == 0) return "0";
  if (std::fabs(v) < 1e15 && v == static_cast<double>(static_cast<int64_t>(v)))
    return IntToStr(static_cast<int64_t>(v));
  return FloatToStr(v);
}

}  // namespace uparse
