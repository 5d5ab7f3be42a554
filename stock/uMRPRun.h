#pragma once
// TMRPRun: one material requirements planning pass. The owner creates it,
// sets the database manager, the metadata provider, the planning range and
// the progress receiver, calls RunMRP once and frees it. RunMRP raises its
// failures to the owner.

#include <functional>
#include <string>

#include "platform/rtl/SysUtils.h"

class TDBManager;
class TQnProvider;

class TMRPRun {
 public:
  TMRPRun() = default;
  TMRPRun(const TMRPRun&) = delete;
  TMRPRun& operator=(const TMRPRun&) = delete;

  // Plans the demand between StartDate and EndDate into the planning table.
  void RunMRP();

  TDBManager* dbm = nullptr;   // not owned
  TQnProvider* zyv = nullptr;  // not owned
  TDateTime StartDate = 0;
  TDateTime EndDate = 0;
  // Progress texts of the run; unassigned: none is shown.
  std::function<void(const std::string& s)> SetProgress;
};
