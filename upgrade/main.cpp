// The schema upgrade as a program of its own, started like qnrunner in the
// project's working folder:
//
//   qnupgrade PROJECT USER [true]
//
// "true" turns the trace on. Exit code 0 when the upgrade ran to its end or
// nothing was due; 1 when another run holds the machine's lock (nothing is
// touched then), or connecting or a step failed (the error log says which).
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "core/uDoDebug.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "platform/os/SingleInstance.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "upgrade/uUpdateMgr.h"

namespace {

std::string ErrorLogFile() {
  return IncludeTrailingPathDelimiter(GetCurrentDir()) + "Errorslog/vykerrorlog.txt";
}

// A failure before the run's own writer is there, or when it cannot write.
void ReportUnhandled(const std::string& message) {
  try {
    ForceDirectories(IncludeTrailingPathDelimiter(GetCurrentDir()) + "Errorslog");
    TDoDebug::AppendLogLine(ErrorLogFile(), "\\main - " + message);
  } catch (...) {
  }
  std::fprintf(stderr, "qnupgrade: %s\n", message.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<TSingleInstance> instance;
  try {
    instance = std::make_unique<TSingleInstance>("VYK");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qnupgrade: %s\n", e.what());
    return 1;
  }
  if (!instance->Held()) {
    ReportUnhandled("Another run holds the lock: the upgrade did not run");
    return 1;
  }

  const std::string project = argc > 1 ? argv[1] : "";
  const std::string user = argc > 2 ? argv[2] : "";
  const std::string traceSwitch = argc > 3 ? LowerCase(Trim(argv[3])) : "";
  try {
    auto dbm = std::make_unique<TDBManager>();
    TGeneralFunctions& gf = *dbm->gf;
    gf.DoDebug = std::make_unique<TDoDebug>();
    if (!traceSwitch.empty()) gf.DoDebug->SetActive(traceSwitch == "true");
    gf.StartPath = IncludeTrailingPathDelimiter(GetCurrentDir());
    gf.DoDebug->Zyv_logfname = gf.StartPath + "Errorslog\\vykerrorlog.txt";
    gf.username = user;
    gf.AppName = project;
    gf.DoDebug->Msg("Upgrading project " + project + "   ****     Date/Time: " + DateTimeToStr(Now()));
    if (Trim(project).empty()) throw Exception("Project name is empty");

    // No connection number is taken: an empty project database has neither
    // "connectinfo" nor the sequence yet. Nor has it the "app" row that the
    // connect reads last: when only that read fails, the session stands and
    // the upgrade goes on. Its failure lines would only mislead the reader
    // of the log, so they are not written; a failure of the connect itself
    // is reported below with its own message.
    gf.IsService = true;
    dbm->remoteOpen = false;
    const std::string logFile = gf.DoDebug->Zyv_logfname;
    gf.DoDebug->Zyv_logfname = "/dev/null";
    try {
      dbm->ConnectToDatabase(project);
    } catch (const std::exception& e) {
      const bool sessionStands = dbm->ErrorStr.empty() && dbm->Connection && dbm->Connection->dbx &&
                                 dbm->Connection->dbx->Connected();
      gf.DoDebug->Zyv_logfname = logFile;
      if (!sessionStands) throw;
      gf.DoDebug->Msg("No application properties yet: " + std::string(e.what()));
    }
    gf.DoDebug->Zyv_logfname = logFile;
    gf.connectionname = project;

    TQnProvider provider(dbm.get());
    int rows = 0;
    {
      TupdateMgr mgr(&provider);
      mgr.pb = [&rows] { ++rows; };
      mgr.pbtm = [&gf](const std::string& caption) { gf.DoDebug->Msg(caption); };
      try {
        mgr.execUpdate();
      } catch (const std::exception& e) {
        // The manager has written the failing step's line already.
        gf.DoDebug->Msg("The upgrade stopped: " + std::string(e.what()));
        return 1;
      }
    }
    gf.DoDebug->Msg("The upgrade ended");
    return 0;
  } catch (const std::exception& e) {
    ReportUnhandled(e.what());
  } catch (...) {
    ReportUnhandled("unknown failure");
  }
  return 1;
}
