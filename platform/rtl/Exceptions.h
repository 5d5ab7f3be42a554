#pragma once
// The exception classes of the run-time library. Every failure the system
// raises is an Exception whose message is the text meant for the user; the
// named subclasses let callers tell the kinds apart. Subsystems add their own
// subclasses beside their units (EAESError in core, the driver errors in
// platform/sql, ...).

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& msg) : std::runtime_error(msg) {}
  std::string Message() const { return what(); }
};

// A text that does not convert to a number, date or time.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A failed file operation. ErrorCode carries the system's error number in the
// form the system reports it (3: path not found, 5: access denied, ...).
class EInOutError : public Exception {
 public:
  EInOutError(const std::string& msg, int code) : Exception(msg), ErrorCode(code) {}
  int ErrorCode;
};

// Index out of range, duplicates refused and the other string-list failures.
class EStringListError : public Exception {
 public:
  using Exception::Exception;
};

// A malformed file-name mask.
class EMaskException : public Exception {
 public:
  using Exception::Exception;
};
