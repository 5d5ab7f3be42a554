#pragma once
// The built-in version table of the schema upgrade: an ordered list of rows,
// each naming the version that introduced a step and the step to run. The
// order is the table's own and is never sorted: some rows go back in
// version, and a step may be listed more than once.

#include <memory>
#include <string>
#include <vector>

class TQnProvider;

struct Tverupd {
  std::string verno;     // "7.3", "7.6.1.11", "8.2.10.0"
  std::string progname;  // step name as listed; the dispatcher matches it
  std::string sql;       // run after the step; empty in the built-in rows
};
using verupd = Tverupd*;

class TUpdateMgrVerDetails {
 public:
  explicit TUpdateMgrVerDetails(TQnProvider* qnpro);
  TUpdateMgrVerDetails(const TUpdateMgrVerDetails&) = delete;
  TUpdateMgrVerDetails& operator=(const TUpdateMgrVerDetails&) = delete;
  virtual ~TUpdateMgrVerDetails() = default;

  // Appends the built-in rows, in their order.
  void addRecord();
  void AddRec(const std::string& vno, const std::string& progname, const std::string& sql);
  // Sets updateavailable from the context's three version texts.
  void CheckForUpdate();

  TQnProvider* zyv;  // not owned
  verupd v = nullptr;
  std::vector<std::unique_ptr<Tverupd>> tv;
  bool updateavailable = false;
};

// The version this build brings a project to. The program file's own
// version would stop projects of the 7.x releases from upgrading at all.
inline constexpr const char* kUpgradeTargetVersion = "9.0.0.0";
