#pragma once
// Small pieces shared by the sources of the database layer; not for callers
// outside db/.

#include <chrono>

#include "platform/rtl/Exceptions.h"
#include "platform/sql/Sql.h"

namespace dbinternal {

inline int ElapsedMs(std::chrono::steady_clock::time_point start) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count());
}

// Re-raises a driver failure as a new error with the same message, keeping
// what the driver layer knows about it.
[[noreturn]] inline void Reraise(const Exception& e) {
  if (const auto* sqlError = dynamic_cast<const ESqlError*>(&e)) throw ESqlError(*sqlError);
  throw Exception(e.Message());
}

}  // namespace dbinternal
