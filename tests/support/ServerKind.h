#pragma once
// The known differences of the two test servers, for the engine's and the
// runner's suites that run on both: a case says what it expects of every
// server and asks here where one differs, instead of testing the kind's name.

#include <string>
#include <utility>

namespace qntest {

class TServerKind {
 public:
  // dbType: "postgre" or "mysql", as the suites are instantiated.
  explicit TServerKind(std::string dbType) : dbType_(std::move(dbType)) {}

  // MariaDB in its default mode reads a backslash in a literal as an escape,
  // so a value quoted for a statement doubles it.
  bool LiteralsEscapeBackslash() const { return My(); }
  // A create table commits the open transaction and leaves the session
  // outside one; PostgreSQL keeps it inside the transaction.
  bool DdlEndsTransaction() const { return My(); }

 private:
  bool My() const { return dbType_ == "mysql"; }
  std::string dbType_;
};

}  // namespace qntest
