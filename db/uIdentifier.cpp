/*
 * Checks names character by character before they go into SQL text, and can turn a failed check
 * into an exception.
 */
#include "db/uIdentifier.h"

namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}

}  // namespace

bool IsSafeIdentifier(const std::string& name) {
  if (name.empty()) return false;
  // True at the start and after each dot, so "a..b" and "a." fail while "dbo.t$1" passes.
  bool partStart = true;
  for (char c : name) {
    if (c == '.') {
      if (partStart) return false;  // empty part
      partStart = true;
      continue;
    }
    if (!IsNameChar(c) || (partStart && c == '$')) return false;
    partStart = false;
  }
  return !partStart;
}

void RequireIdentifier(const std::string& name, const std::string& what) {
  if (IsSafeIdentifier(name)) return;
  std::string shown = name;
  // A NUL would cut the message short for readers of a C string.
  for (char& c : shown)
    if (c == '\0') c = '?';
  throw EUnsafeIdentifier("Invalid " + what + " name \"" + shown + "\"");
}
