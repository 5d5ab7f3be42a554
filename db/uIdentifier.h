#pragma once
// The one check for names of tables, columns and schemas that reach SQL text
// from data. Every caller that writes such a name into a statement goes
// through it.

#include <string>

#include "platform/rtl/Exceptions.h"

// Raised before any statement is sent; never worth another attempt.
class EUnsafeIdentifier : public Exception {
 public:
  using Exception::Exception;
};

// Whether the name may stand in a statement as it is: dot-separated parts
// (schema-qualified names) of letters, digits, "_" and "$", no part empty
// and none starting with "$" (a parameter or a dollar quote on PostgreSQL).
// Nothing that any supported kind reads as a quote or a comment ("#" on
// MySQL, "--", "/*", quotes, blanks) gets through.
bool IsSafeIdentifier(const std::string& name);

// Raises EUnsafeIdentifier "Invalid WHAT name \"NAME\"" for a name that
// fails the check (a NUL in it shown as "?").
void RequireIdentifier(const std::string& name, const std::string& what);
